// The stations that asked, NOTICES.DAT, with real processes on real files:
// orvane and orvane-notices killed with SIGKILL at random moments of their
// rewrite, and both running many times at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "database/entry.h"
#include "platform/testing/test_env.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::testing::TempDir;

const char kConfig[] =
    "F6KQB\r\nORVANE.DAT\r\n\r\nQSL report\r\nRequests:\r\nLookups:\r\nCards:\r\n0\r\n0\r\n0\r\n";
const char kSettings[] = "notice-limit = 32767\nnotice-before = New cards:\n";

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  return text;
}

std::string Call(char letter, int n) {
  char call[8];
  std::snprintf(call, sizeof call, "%c%04d", letter, n);
  return call;
}

std::string Record(const std::string& call, int told, const std::string& date) {
  char record[40];
  std::snprintf(record, sizeof record, "%-6s %6d %s ON \r\n", call.c_str(), told, date.c_str());
  return record;
}

// Starts `program` with `args` in `directory`, its output thrown away.
pid_t Start(const std::string& directory, const std::vector<std::string>& args) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

int Finish(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Notices(const TempDir& dir) { return {QSL_NOTICES, "--settings", dir.File("bulletin.conf")}; }

// The private messages in MAIL.IN, by addressee: how many each got.
std::map<std::string, int> Addressees(const std::string& mail) {
  std::map<std::string, int> count;
  for (size_t at = 0; (at = mail.find("SP ", at)) != std::string::npos; ++at) {
    if (at == 0 || mail[at - 1] == '\n') ++count[mail.substr(at + 3, mail.find(' ', at + 3) - at - 3)];
  }
  return count;
}

// A run killed at any moment leaves NOTICES.DAT old or new, whole. MAIL.IN
// holds at most the notices, cut short only by the kill itself, and
// NOTICES.DAT counts the stations as told only once all of them are in
// MAIL.IN. (A kill while the notices are flushed to disk, before the new
// NOTICES.DAT is renamed into place, leaves them sent but not recorded:
// the next run tells those stations again, which is the side to err on.)
TEST(NoticesKillTest, KilledRunsLeaveTheOldOrTheNewFileWhole) {
  constexpr int kStations = 4000;
  const std::string today = Today();
  TempDir dir;
  std::string database, asked_old, asked_told;
  for (int i = 1; i <= kStations; ++i) {
    database += database::MakeEntry(Call('T', i), 1).Text();
    asked_old += Record(Call('T', i), 0, today);
    asked_told += Record(Call('T', i), 1, today);
  }
  dir.Write("ORVANE.CNF", kConfig);
  dir.Write("ORVANE.DAT", database);
  dir.Write("bulletin.conf", kSettings);
  dir.Write("REQ", "SP QSL < A0AAA\nQSL?\r\n= T0001\r\n\n/EX\n");
  const std::string asked_with_sender = Record("A0AAA", 0, today) + asked_old;

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string asked_new;
    bool sends;
  };
  const Case cases[] = {
      {"orvane-notices", Notices(dir), asked_told, true},
      {"orvane", {QSL_ORVANE, "REQ"}, asked_with_sender, false},
  };
  std::mt19937 random(20261224);
  for (const Case& c : cases) {
    auto reset = [&] {
      dir.Write("NOTICES.DAT", asked_old);
      for (const std::string& name : dir.List()) {
        if (name.starts_with(".") || name == "MAIL.IN" || name == "MAIL.lck") fs::remove(dir.File(name));
      }
    };
    // Runs that go to their end give the new file.
    Clock::duration longest{};
    std::string mail_new;
    for (int i = 0; i < 3; ++i) {
      reset();
      const Clock::time_point begun = Clock::now();
      ASSERT_EQ(Finish(Start(dir.path(), c.args)), 0) << c.name;
      longest = std::max(longest, Clock::now() - begun);
      ASSERT_EQ(dir.Read("NOTICES.DAT"), c.asked_new) << c.name;
      mail_new = dir.Read("MAIL.IN");
    }
    if (c.sends) {
      ASSERT_EQ(Addressees(mail_new).size(), static_cast<size_t>(kStations));
    }

    std::uniform_int_distribution<int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count() * 6 / 5);
    int old_seen = 0, new_seen = 0, sent_not_recorded = 0;
    for (int kill = 0; kill < 100; ++kill) {
      reset();
      const pid_t child = Start(dir.path(), c.args);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      ::kill(child, SIGKILL);
      Finish(child);
      const std::string asked = dir.Read("NOTICES.DAT"), mail = dir.Read("MAIL.IN");
      const bool is_old = asked == asked_old, is_new = asked == c.asked_new;
      ASSERT_TRUE(is_old || is_new) << c.name << " kill " << kill << ": NOTICES.DAT of " << asked.size() << " bytes";
      ASSERT_TRUE(mail_new.starts_with(mail)) << c.name << " kill " << kill;
      if (c.sends && is_new) {
        ASSERT_EQ(mail, mail_new) << c.name << " kill " << kill;
      }
      old_seen += is_old;
      new_seen += is_new;
      sent_not_recorded += c.sends && is_old && mail == mail_new;
    }
    std::cout << c.name << " kills: " << old_seen << " left the old NOTICES.DAT, " << new_seen << " the new one, "
              << sent_not_recorded << " the notices sent but not yet recorded\n";
    EXPECT_GT(old_seen, 0) << c.name;
  }
}

// Many requests answered while several notice runs go at once: every
// sender is remembered, every station told exactly once.
TEST(NoticesKillTest, RequestsAndNoticeRunsAtOnceLoseNobodyAndTellNobodyTwice) {
  constexpr int kWaiting = 40, kAskers = 40, kJobs = 4, kRunsEach = 5;
  const std::string today = Today();
  TempDir dir;
  std::string database, asked;
  for (int i = 1; i <= kAskers; ++i) database += database::MakeEntry(Call('R', i), 0).Text();
  for (int i = 1; i <= kWaiting; ++i) {
    database += database::MakeEntry(Call('T', i), 2).Text();
    asked += Record(Call('T', i), 0, today);
  }
  dir.Write("ORVANE.CNF", kConfig);
  dir.Write("ORVANE.DAT", database);
  dir.Write("bulletin.conf", kSettings);
  dir.Write("NOTICES.DAT", asked);
  for (int i = 1; i <= kAskers; ++i) {
    dir.Write("REQ" + std::to_string(i), "SP QSL < " + Call('R', i) + "\nQSL?\r\n= T0001\r\n\n/EX\n");
  }

  std::vector<std::thread> runs;
  std::atomic<int> failed = 0;
  for (int j = 0; j < kJobs; ++j) {
    runs.emplace_back([&] {
      for (int i = 0; i < kRunsEach; ++i) failed += Finish(Start(dir.path(), Notices(dir))) != 0;
    });
  }
  for (int t = 0; t < 8; ++t) {
    runs.emplace_back([&, t] {
      for (int i = 1 + t; i <= kAskers; i += 8) {
        failed += Finish(Start(dir.path(), {QSL_ORVANE, "REQ" + std::to_string(i)})) != 0;
      }
    });
  }
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(failed, 0);

  std::map<std::string, int> expected_mail;
  std::string expected_asked;
  for (int i = 1; i <= kAskers; ++i) {
    expected_mail[Call('R', i)] = 1;  // the reply
    expected_asked += Record(Call('R', i), 0, today);
  }
  for (int i = 1; i <= kWaiting; ++i) {
    expected_mail[Call('T', i)] = 1;  // the notice
    expected_asked += Record(Call('T', i), 2, today);
  }
  EXPECT_EQ(Addressees(dir.Read("MAIL.IN")), expected_mail);
  EXPECT_EQ(dir.Read("NOTICES.DAT"), expected_asked);
}

}  // namespace
