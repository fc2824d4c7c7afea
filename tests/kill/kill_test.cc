// The manager's code killed with SIGKILL at random moments of the full
// rewrite of a 32,500-entry database, and the real orvane answering from
// whatever is left; then many orvane processes at once while the manager
// changes a count in place. The manager runs in a forked child over the
// real file system, with the scripted keyboard in place of a terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/entry.h"
#include "manager/console/console.h"
#include "manager/console/testing/scripted_terminal.h"
#include "manager/manager.h"
#include "platform/env.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using console::keys::kEnter;
using console::keys::kEsc;

const char kConfig[] =
    "F6KQB\r\nORVANE.DAT\r\n\r\nQSL report\r\nRequests:\r\nLookups:\r\nCards:\r\n0\r\n0\r\n0\r\n";
const char kRequest[] = "SP QSL < F6XYZ\nQSL?\nR:261223/0731Z @:F6KQB.FRPA.FRA.EU\r\n= F6ABC K00007 NEWCALL\r\n\n/EX\n";

class Station {
 public:
  Station() {
    std::string pattern = (fs::temp_directory_path() / "qslkill.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : "";
    EXPECT_FALSE(path_.empty());
  }
  ~Station() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Entry(const std::string& callsign, int count) {
  return std::string(database::MakeEntry(callsign, static_cast<int16_t>(count)).Text());
}

// 32,499 callsigns in file order, F6ABC and F6XYZ among them.
std::string OldDatabase() {
  std::vector<std::string> entries;
  for (int i = 1; i <= 32497; ++i) {
    char callsign[8];
    std::snprintf(callsign, sizeof callsign, "K%05d", i);
    entries.push_back(Entry(callsign, i % 100));
  }
  entries.push_back(Entry("F6ABC", 3));
  entries.push_back(Entry("F6XYZ", 2));
  std::sort(entries.begin(), entries.end());
  std::string file;
  for (const std::string& entry : entries) file += entry;
  return file;
}

// Writes a byte to `fd` (when not -1) as the first full rewrite begins.
class SignallingEnv : public platform::EnvWrapper {
 public:
  SignallingEnv(platform::Env* target, int fd) : EnvWrapper(target), fd_(fd) {}
  std::unique_ptr<platform::WritableFile> NewTempFileBeside(const std::string& name, std::string* temp) override {
    if (fd_ >= 0) [[maybe_unused]] auto ignored = ::write(std::exchange(fd_, -1), "w", 1);
    return target()->NewTempFileBeside(name, temp);
  }

 private:
  int fd_;
};

// The manager's code on `directory`, typing `keys`; the process ends when
// the program leaves or the script is used up.
[[noreturn]] void RunManager(const std::string& directory, console::Terminal& keys, int signal_fd) {
  std::unique_ptr<platform::Env> posix = platform::NewPosixEnv(directory);
  SignallingEnv env(posix.get(), signal_fd);
  console::Console console(keys, env);
  manager::Manager manager(console, env, manager::kLargestTable);
  int status = 2;
  try {
    status = manager.Run();
  } catch (const console::testing::ScriptExhausted&) {
    status = 3;
  }
  ::_exit(status);
}

// Runs the real orvane in `directory` on the request file REQ.
int RunOrvane(const std::string& directory) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(QSL_ORVANE, QSL_ORVANE, "REQ", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The replies in MAIL.IN, each as its callsign lines: callsign to count.
std::vector<std::map<std::string, int>> Replies(const std::string& mail, int* broken) {
  std::vector<std::map<std::string, int>> replies;
  std::istringstream in(mail);
  std::string line;
  std::map<std::string, int> reply;
  bool open = false;
  while (std::getline(in, line)) {
    if (line.empty() || line.back() != '\r') {
      ++*broken;
      continue;
    }
    line.pop_back();
    if (line.starts_with("SP ")) {
      if (open) ++*broken;
      open = true;
      reply.clear();
    } else if (line == "/EX") {
      if (!open) ++*broken;
      open = false;
      replies.push_back(reply);
    } else if (line.ends_with(" QSL") && line.size() == 22) {
      reply[line.substr(0, line.find(' '))] = std::atoi(line.substr(14, 4).c_str());
    }
  }
  if (open) ++*broken;
  return replies;
}

TEST(KillTest, KilledRewriteLeavesTheOldOrTheNewDatabase) {
  Station station;
  const std::string old_file = OldDatabase();
  const std::string new_file = [&] {
    std::vector<std::string> entries;
    for (size_t at = 0; at < old_file.size(); at += 13) entries.push_back(old_file.substr(at, 13));
    entries.push_back(Entry("NEWCALL", 7));
    std::sort(entries.begin(), entries.end());
    std::string file;
    for (const std::string& entry : entries) file += entry;
    return file;
  }();
  ASSERT_EQ(new_file.size(), 32500u * 13);
  station.Write("ORVANE.CNF", kConfig);
  station.Write("REQ", kRequest);

  // One run: a new callsign, then leaving, which rewrites ORVANE.DAT
  // whole. With `kill_after`, the child is killed that long after the
  // rewrite has begun. Returns the time from that start to the child's end.
  auto run = [&](std::optional<Clock::duration> kill_after) {
    station.Write("ORVANE.DAT", old_file);
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      console::testing::ScriptedTerminal keys;
      keys.Key(kEnter).TypeLine("newcall").TypeLine("7").Key(kEsc);
      RunManager(station.path(), keys, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    char started;
    EXPECT_EQ(::read(pipe_fds[0], &started, 1), 1);
    const Clock::time_point begun = Clock::now();
    ::close(pipe_fds[0]);
    if (kill_after) {
      std::this_thread::sleep_until(begun + *kill_after);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!kill_after) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return Clock::now() - begun;
  };

  // Rewrites that run to their end give the new database.
  Clock::duration longest{};
  for (int i = 0; i < 3; ++i) {
    longest = std::max(longest, run(std::nullopt));
    ASSERT_EQ(station.Read("ORVANE.DAT"), new_file);
  }

  std::mt19937 random(20261223);
  std::uniform_int_distribution<int64_t> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count());
  int old_seen = 0, new_seen = 0;
  for (int kill = 0; kill < 150; ++kill) {
    run(std::chrono::microseconds(moment(random)));
    const std::string file = station.Read("ORVANE.DAT");
    const bool is_old = file == old_file, is_new = file == new_file;
    ASSERT_TRUE(is_old || is_new) << "kill " << kill << ": ORVANE.DAT of " << file.size() << " bytes";
    old_seen += is_old;
    new_seen += is_new;

    // orvane answers from it: NEWCALL is there only in the new database.
    ASSERT_EQ(RunOrvane(station.path()), 0);
    int broken = 0;
    auto replies = Replies(station.Read("MAIL.IN"), &broken);
    ASSERT_EQ(broken, 0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (std::map<std::string, int>{{"F6XYZ", 2}, {"F6ABC", 3}, {"K00007", 7}, {"NEWCALL", is_new ? 7 : 0}}));
    // A temporary file of a rewrite cut short stays behind; it is never
    // taken for the database.
    for (const std::string& name : station.List()) {
      if (name.starts_with(".")) fs::remove(station.File(name));
    }
    fs::remove(station.File("MAIL.IN"));
  }
  std::cout << "kills: " << old_seen << " left the old database, " << new_seen << " the new one\n";
  EXPECT_GT(old_seen, 0);
}

// A keyboard that records the same callsign with the given counts in
// turn, for ever: choose the first menu item, the callsign, the count.
class EndlessChanges : public console::Terminal {
 public:
  EndlessChanges(const std::string& callsign, std::span<const int> counts) {
    for (int count : counts) {
      keys_.push_back(kEnter);
      for (char c : callsign + "\r" + std::to_string(count) + "\r") keys_.push_back(static_cast<uint8_t>(c));
    }
  }
  void Show(const console::Screen&, bool) override {}
  int16_t PollKey() override { return keys_[next_++ % keys_.size()]; }
  void WaitForKey() override {}
  void Bell() override {}
  bool HasColours() override { return true; }

 private:
  std::vector<int16_t> keys_;
  size_t next_ = 0;
};

TEST(KillTest, ResponderRunsAtOnceSeeOnlyCountsTheDatabaseHeld) {
  Station station;
  station.Write("ORVANE.CNF", kConfig);
  station.Write("REQ", kRequest);
  station.Write("ORVANE.DAT", OldDatabase());
  // F6ABC starts at 3 and takes these counts in turn, each written in place
  // (a count typed with a sign would be a change).
  const int kCounts[] = {1234, 5, 77, 9999, 12, 300, 8, 4321};
  std::set<int> held = {3};
  for (int count : kCounts) held.insert(count);
  // The writer goes on changing until it is killed, once the responders
  // are done.
  EndlessChanges keys("F6ABC", kCounts);

  const std::string old_file = station.Read("ORVANE.DAT");
  const size_t f6abc = old_file.find("F6ABC;");
  pid_t writer = ::fork();
  if (writer == 0) RunManager(station.path(), keys, -1);
  // The responders start once the first change is on disk.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (station.Read("ORVANE.DAT").compare(f6abc, 13, old_file, f6abc, 13) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  constexpr int kResponders = 8, kEach = 15;
  std::vector<std::thread> responders;
  std::atomic<int> failed_runs = 0;
  for (int r = 0; r < kResponders; ++r) {
    responders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) failed_runs += RunOrvane(station.path()) != 0;
    });
  }
  for (std::thread& responder : responders) responder.join();
  ::kill(writer, SIGKILL);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped before it was killed";
  EXPECT_EQ(failed_runs, 0);

  // Killed in the middle of its changes, the manager leaves the database
  // as it was but for the one count.
  const std::string file = station.Read("ORVANE.DAT");
  ASSERT_EQ(file.size(), old_file.size());
  EXPECT_EQ(file.substr(0, f6abc), old_file.substr(0, f6abc));
  EXPECT_EQ(file.substr(f6abc + 13), old_file.substr(f6abc + 13));
  EXPECT_TRUE(held.count(database::CountOfEntry(database::EntryFromText(file.substr(f6abc, 13)))));

  int broken = 0;
  auto replies = Replies(station.Read("MAIL.IN"), &broken);
  EXPECT_EQ(broken, 0);
  ASSERT_EQ(replies.size(), static_cast<size_t>(kResponders * kEach));
  std::set<int> seen;
  for (const auto& reply : replies) {
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply.at("F6XYZ"), 2);
    EXPECT_EQ(reply.at("K00007"), 7);
    EXPECT_EQ(reply.at("NEWCALL"), 0);
    EXPECT_TRUE(held.count(reply.at("F6ABC"))) << reply.at("F6ABC");
    seen.insert(reply.at("F6ABC"));
  }
  std::cout << "replies saw " << seen.size() << " different counts of F6ABC\n";
  EXPECT_GT(seen.size(), 1u) << "no reply overlapped a change";
}

}  // namespace
