#include "responder/run.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/entry.h"
#include "platform/testing/test_env.h"

namespace responder {
namespace {

using namespace std::string_literals;
using platform::testing::Fault;
using Names = std::vector<std::string>;

const char kConfig[] =
    "# demo\n"
    "f6kqb\n"
    "ORVANE.DAT\n"
    "\n"
    "QSL report\n"
    "Requests:\n"
    "Lookups:\n"
    "Cards:\n"
    "1\n"
    "Cards for you:\n"
    "1\n"
    "Send an SASE.\n"
    "1\n"
    "73 de F6KQB\n";

const char kBoardRequest[] =
    "SP QSL < F6XYZ\n"
    "QSL?\n"
    "R:261223/0731Z @:F6KQB.FRPA.FRA.EU #:4711\r\n"
    "\r\n"
    "Hello\r\n"
    "= f5abc dl1abc on7zzz\r\n"
    "73\r\n"
    "\n/EX\n";

// Forwarded from the board F6KQB.FRPA.FRA.EU: answered there.
const char kReply[] =
    "SP F6XYZ @ F6KQB.FRPA.FRA.EU < F6KQB\r\n"
    "ORVANE: 12-23-2026\r\n"
    "ORVANE 1.1 QSL bureau request server\r\n"
    "Cards for you:\r\n"
    "F6XYZ            2 QSL\r\n"
    "F5ABC            1 QSL\r\n"
    "DL1ABC           3 QSL\r\n"
    "ON7ZZZ           0 QSL\r\n"
    "Send an SASE.\r\n"
    "73 de F6KQB\r\n"
    "/EX\r\n";

std::string Database() {
  std::string db;
  for (auto [call, count] : std::vector<std::pair<const char*, int16_t>>{{"DL1ABC", 3}, {"F5ABC", 1}, {"F6XYZ", 2}}) {
    db += database::MakeEntry(call, count).Text();
  }
  return db;
}

class RunTest : public ::testing::Test {
 protected:
  RunTest() : env_(dir_) {
    dir_.Write("ORVANE.CNF", kConfig);
    dir_.Write("ORVANE.DAT", Database());
  }

  int Run(std::string_view tail) {
    out_.str("");
    err_.str("");
    return RunResponder(env_, tail, out_, err_);
  }

  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
  std::ostringstream out_, err_;
};

TEST_F(RunTest, AnswersTheBoardsTempFileByItsUpperCasedPath) {
  ::mkdir(dir_.File("fbb").c_str(), 0755);
  dir_.Write("fbb/l_serv01.in", kBoardRequest);
  EXPECT_EQ(Run("  " + dir_.File("fbb/l_serv01.in")), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(dir_.Read("MAIL.IN"), kReply);
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), "QSL report 12\r\nRequests: 1\r\nLookups: 4\r\nCards: 6\r\n");
  EXPECT_EQ(dir_.Read("ORVANE.DAT"), Database());

  EXPECT_EQ(Run(dir_.File("fbb/l_serv01.in")), 0);
  EXPECT_EQ(dir_.Read("MAIL.IN"), kReply + std::string(kReply));
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), "QSL report 12\r\nRequests: 2\r\nLookups: 8\r\nCards: 12\r\n");
}

TEST_F(RunTest, CountersWrapPastTheirRangeAndOtherMonthsStayAlone) {
  dir_.Write("REQ", kBoardRequest);
  dir_.Write("qsl1226.rpt", "old title 11\r\nRequests: 32767\r\nLookups: 32766\r\nCards: -5\r\n");
  dir_.Write("QSL1126.RPT", "November\r\n");
  EXPECT_EQ(Run("REQ"), 0);
  EXPECT_EQ(dir_.Read("qsl1226.rpt"), "QSL report 12\r\nRequests:-32768\r\nLookups:-32766\r\nCards: 1\r\n");
  EXPECT_EQ(dir_.Read("QSL1126.RPT"), "November\r\n");
  EXPECT_FALSE(dir_.Exists("QSL1226.RPT"));
}

TEST_F(RunTest, EmptyTailMeansOrvaneSrv) {
  dir_.Write("orvane.srv", kBoardRequest);
  EXPECT_EQ(Run(" \t "), 0);
  EXPECT_EQ(dir_.Read("MAIL.IN"), kReply);
}

TEST_F(RunTest, HyphenTAnywhereOnlyShowsTheVersion) {
  dir_.Write("ORVANE.SRV", kBoardRequest);
  dir_.Write("X-TEST", kBoardRequest);
  for (const char* tail : {"-T", " \t-t", "x-test", "REQ -T"}) {
    EXPECT_EQ(Run(tail), 0) << tail;
    EXPECT_EQ(out_.str(), "ORVANE V1.2 QSL bureau request server\r\n") << tail;
  }
  EXPECT_EQ(dir_.List(), (Names{"ORVANE.CNF", "ORVANE.DAT", "ORVANE.SRV", "X-TEST"}));
}

TEST_F(RunTest, MissingRequestOrNoMessageLineTouchesNothing) {
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(Run("NOSUCH.IN"), 0);
  dir_.Write("REQ", "no message line here\nsp < f6xyz\n");
  EXPECT_EQ(Run("req"), 0);
  EXPECT_EQ(dir_.List(), (Names{"ORVANE.CNF", "ORVANE.DAT", "ORVANE.LCK", "REQ"}));
}

TEST_F(RunTest, ReplyThatCannotBeWrittenFailsTheRunAndCountsNothing) {
  dir_.Write("REQ", kBoardRequest);
  dir_.Write("MAIL.IN", "earlier\r\n");
  const std::string report = "QSL report 12\r\nRequests: 7\r\nLookups: 9\r\nCards: 1\r\n";
  dir_.Write("QSL1226.RPT", report);
  env_.fault = Fault::kNoSpace;
  EXPECT_EQ(Run("REQ"), 1);
  EXPECT_EQ(dir_.Read("MAIL.IN"), "earlier\r\n");
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), report);
  EXPECT_EQ(dir_.List(), (Names{"MAIL.IN", "ORVANE.CNF", "ORVANE.DAT", "ORVANE.LCK", "QSL1226.RPT", "REQ"}));
}

TEST_F(RunTest, OverlappingRunsLoseNoReplyAndNoCount) {
  dir_.Write("REQ", kBoardRequest);
  constexpr int kRuns = 8, kEach = 5;
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([this] {
      platform::testing::TestEnv env(dir_);
      std::ostringstream out;
      for (int j = 0; j < kEach; ++j) RunResponder(env, "REQ", out, out);
    });
  }
  for (std::thread& run : runs) run.join();
  std::string all;
  for (int i = 0; i < kRuns * kEach; ++i) all += kReply;
  EXPECT_EQ(dir_.Read("MAIL.IN"), all);
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), "QSL report 12\r\nRequests: 40\r\nLookups: 160\r\nCards: 240\r\n");
}

// Holds a lock on `path` as another process would: through an open file
// description of its own.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

// Anyone may open the station directory and lock it, and anyone in the
// operators' group the database: neither is the turn, and neither holds
// the run up (the notices' file is rewritten in turn, as always).
TEST_F(RunTest, LocksThatOthersCanTakeDelayNothing) {
  dir_.Write("REQ", kBoardRequest);
  HeldLock directory(dir_.path());
  HeldLock database(dir_.File("ORVANE.DAT"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("REQ"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(dir_.Read("MAIL.IN"), kReply);
  EXPECT_EQ(dir_.Read("NOTICES.DAT"), "F6XYZ       2 12-23-2026 ON \r\n");
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("ORVANE.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(RunTest, TurnHeldPastTheWaitStillGetsTheReplyOutAndCounted) {
  dir_.Write("REQ", kBoardRequest);
  dir_.Write("QSL1226.RPT", "QSL report 12\r\nRequests: 7\r\nLookups: 9\r\nCards: 1\r\n");
  HeldLock held(dir_.File("ORVANE.LCK"));
  env_.lock_wait_millis = 50;
  EXPECT_EQ(Run("REQ"), 0);
  EXPECT_EQ(dir_.Read("MAIL.IN"), kReply);
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), "QSL report 12\r\nRequests: 8\r\nLookups: 13\r\nCards: 7\r\n");
  // The stations that asked are only rewritten in turn.
  EXPECT_EQ(dir_.List(), (Names{"MAIL.IN", "ORVANE.CNF", "ORVANE.DAT", "ORVANE.LCK", "QSL1226.RPT", "REQ"}));
}

// A run stopped in its turn (Ctrl-Z, a debugger) while the next one goes on
// without: both replies reach MAIL.IN whole; the run that saves the report
// last keeps its counts, and the other's request, lookups and cards are
// missing from it.
TEST_F(RunTest, RunThatWentOnWithoutItsTurnMayLoseOnlyReportCounts) {
  dir_.Write("REQ", kBoardRequest);
  dir_.Write("OTHER", "SP QSL < G4NOP\nt\n= f5abc\r\n\n/EX\n");
  dir_.Write("QSL1226.RPT", "QSL report 12\r\nRequests: 7\r\nLookups: 9\r\nCards: 1\r\n");

  // The first run stops as it opens its request, after loading the counters.
  class StopsAtTheRequest : public platform::EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    std::unique_ptr<platform::SequentialFile> OpenForReading(const std::string& name) override {
      if (name == "REQ") {
        stopped.set_value();
        resume.get_future().wait();
      }
      return EnvWrapper::OpenForReading(name);
    }
    std::promise<void> stopped, resume;
  };
  platform::testing::TestEnv first_env(dir_);
  StopsAtTheRequest first(&first_env);
  std::future<void> first_stopped = first.stopped.get_future();
  std::thread first_run([&] {
    std::ostringstream out;
    EXPECT_EQ(RunResponder(first, "REQ", out, out), 0);
  });
  first_stopped.wait();

  env_.lock_wait_millis = 50;
  EXPECT_EQ(Run("OTHER"), 0);
  const std::string other_reply =
      "SP G4NOP < F6KQB\r\nORVANE: 12-23-2026\r\nORVANE 1.1 QSL bureau request server\r\nCards for you:\r\n"
      "G4NOP            0 QSL\r\nF5ABC            1 QSL\r\nSend an SASE.\r\n73 de F6KQB\r\n/EX\r\n";
  EXPECT_EQ(dir_.Read("MAIL.IN"), other_reply);
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), "QSL report 12\r\nRequests: 8\r\nLookups: 11\r\nCards: 2\r\n");

  first.resume.set_value();
  first_run.join();
  EXPECT_EQ(dir_.Read("MAIL.IN"), other_reply + kReply);
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), "QSL report 12\r\nRequests: 8\r\nLookups: 13\r\nCards: 7\r\n");
}

// On the real system, half an hour into the new year in Paris (still the
// old year in UTC): the reply's date, the database's date, the report's
// name and its month are all local.
TEST(RunOnTheSystemClock, DatesJustAfterLocalMidnightAreLocal) {
  platform::testing::ScopedTimeZone paris("Europe/Paris");
  platform::testing::TempDir dir;
  std::string config = kConfig;
  config.replace(config.find("ORVANE.DAT\n\n"), 12, "ORVANE.DAT\nDatabase as of\n");
  dir.Write("ORVANE.CNF", config);
  dir.Write("ORVANE.DAT", Database());
  const time_t written = static_cast<time_t>(platform::testing::UtcSeconds(2026, 12, 31, 23, 10));
  struct timeval times[2] = {{written, 0}, {written, 0}};
  ASSERT_EQ(::utimes(dir.File("ORVANE.DAT").c_str(), times), 0);
  dir.Write("REQ", kBoardRequest);
  const int64_t now = platform::testing::UtcSeconds(2026, 12, 31, 23, 30);
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(dir.path(), [now] { return now; });

  std::ostringstream out;
  EXPECT_EQ(RunResponder(*env, "REQ", out, out), 0);
  const std::string mail = dir.Read("MAIL.IN");
  EXPECT_TRUE(mail.starts_with("SP F6XYZ @ F6KQB.FRPA.FRA.EU < F6KQB\r\nORVANE: 01-01-2027\r\nORVANE 1.1 QSL bureau request server\r\n"
                               "Database as of 01-01-2027\r\n"))
      << mail;
  EXPECT_EQ(dir.Read("QSL0127.RPT"), "QSL report 01\r\nRequests: 1\r\nLookups: 4\r\nCards: 6\r\n");
  EXPECT_FALSE(dir.Exists("QSL1226.RPT"));
}

// The board runs as another user than the operator, who alone may write
// the database.
TEST_F(RunTest, DatabaseThatMayOnlyBeReadIsSearched) {
  dir_.Write("REQ", kBoardRequest);
  ASSERT_EQ(::chmod(dir_.File("ORVANE.DAT").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    platform::testing::TestEnv env(dir_);
    std::ostringstream out;
    ::_exit(RunResponder(env, "REQ", out, out));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir_.Read("MAIL.IN"), kReply);
  EXPECT_EQ(dir_.Read("ORVANE.DAT"), Database());
}

// The database is the operators': whatever they put at its name (a named
// pipe, a directory, a file they hold a lease on), the run neither waits
// nor answers with zeros. It says why on its error output, which the board
// keeps in its log, writes nothing, and its server wrapper then tells the
// station and the sysop.
TEST_F(RunTest, DatabaseThatCannotBeReadFailsTheRunAtOnceAndWritesNothing) {
  dir_.Write("REQ", kBoardRequest);
  const std::string database = dir_.File("ORVANE.DAT");
  struct Case {
    const char* name;
    std::function<int()> make;  // returns a descriptor to close afterwards, or -1
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"named pipe", [&] { return ::mkfifo(database.c_str(), 0666) == 0 ? -1 : -2; }, "not a regular file"},
      {"directory", [&] { return ::mkdir(database.c_str(), 0777) == 0 ? -1 : -2; }, "not a regular file"},
      {"write lease",
       [&] {
         dir_.Write("ORVANE.DAT", Database());
         const int fd = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
         return ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? fd : -2;
       },
       "Resource temporarily unavailable"},
  };
  // The lease holder is sent SIGIO when someone opens the file.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGIO, &ignore, &old);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(database.c_str());
    ::rmdir(database.c_str());
    const int held = c.make();
    ASSERT_NE(held, -2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run("REQ"), kDatabaseUnreadable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(err_.str(), std::string("orvane: cannot read the database ORVANE.DAT: ") + c.reason + "\n");
    EXPECT_EQ(out_.str(), "");
    EXPECT_FALSE(dir_.Exists("MAIL.IN"));
    EXPECT_FALSE(dir_.Exists("QSL1226.RPT"));
    EXPECT_FALSE(dir_.Exists("NOTICES.DAT"));
    if (held >= 0) ::close(held);
  }
  ::sigaction(SIGIO, &old, nullptr);
}

// Without a database name there is no database to read: the sysop is told
// which file should have named it.
TEST_F(RunTest, NoDatabaseNamedSaysWhichFileNamesNone) {
  dir_.Write("REQ", kBoardRequest);
  struct Case {
    const char* config;  // nullptr: no ORVANE.CNF
    std::string said;
  };
  const std::string here = dir_.path();
  for (const Case& c : {Case{nullptr, "orvane: no ORVANE.CNF in " + here + " to name the database\n"},
                        Case{"", "orvane: ORVANE.CNF in " + here + " names no database file (its second value is empty)\n"},
                        Case{"# station\nF6KQB\n", "orvane: ORVANE.CNF in " + here +
                                                      " names no database file (its second value is empty)\n"}}) {
    SCOPED_TRACE(c.config ? c.config : "none");
    ::unlink(dir_.File("ORVANE.CNF").c_str());
    if (c.config) dir_.Write("ORVANE.CNF", c.config);
    EXPECT_EQ(Run("REQ"), kDatabaseUnreadable);
    EXPECT_EQ(err_.str(), c.said);
    EXPECT_FALSE(dir_.Exists("MAIL.IN"));
  }
}

// A read lease only holds up those who open the file for writing: the
// run reads the database at once and leaves the lease alone.
TEST_F(RunTest, AReadLeaseOnTheDatabaseHoldsNothingUp) {
  dir_.Write("REQ", kBoardRequest);
  const int held = ::open(dir_.File("ORVANE.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::fcntl(held, F_SETLEASE, F_RDLCK), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("REQ"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(dir_.Read("MAIL.IN"), kReply);
  EXPECT_EQ(::fcntl(held, F_GETLEASE), F_RDLCK);
  ::close(held);
}

// Whatever the files hold, a run ends with status 0, writes nothing but
// MAIL.IN, the report and the stations that asked, leaves the database alone, and no reply line but
// the last can end or discard the message at the board.
struct BadInput {
  const char* name;
  std::string request;
  std::string config;
  std::string database;
  std::string report;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string Junk(size_t n) {
  std::string out(n, '\0');
  uint32_t x = 12345;
  for (char& c : out) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return out;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, EndsCleanly) {
  const BadInput& c = GetParam();
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  dir.Write("REQ", c.request);
  dir.Write("ORVANE.CNF", c.config);
  dir.Write("ORVANE.DAT", c.database);
  if (!c.report.empty()) dir.Write("QSL1226.RPT", c.report);
  std::ostringstream out;
  EXPECT_EQ(RunResponder(env, "REQ", out, out), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(dir.Read("ORVANE.DAT"), c.database);
  for (const std::string& name : dir.List()) {
    bool ours = name == "REQ" || name == "ORVANE.CNF" || name == "ORVANE.DAT" || name == "MAIL.IN" ||
                name == "QSL1226.RPT" || name == "NOTICES.DAT" || name == "ORVANE.LCK";
    // A database file named in the configuration is created empty.
    EXPECT_TRUE(ours || dir.Read(name).empty()) << name;
  }
  std::string mail = dir.Read("MAIL.IN");
  if (mail.empty()) return;
  ASSERT_TRUE(mail.ends_with("\r\n/EX\r\n"));
  std::string upper = mail;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  std::string body = upper.substr(0, upper.size() - 5);
  EXPECT_EQ(body.find("\n/EX"), std::string::npos);
  EXPECT_EQ(body.find("\n/AB"), std::string::npos);
}

const std::string kGoodConfig = kConfig;
const std::string kGoodDatabase = Database();

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInput{"all_empty", "", "", "", ""},
        BadInput{"junk_everywhere", "SP" + Junk(20000), Junk(5000), Junk(1300), Junk(300)},
        BadInput{"nul_bytes", "SP\0< \0F6XYZ\0\n\0\n\0=\0f5abc\0\n"s, "\0\nORVANE.DAT\0\n\0\n"s, kGoodDatabase,
                 "\0:\0\n"s},
        BadInput{"hundred_thousand_routing_lines",
                 "SP QSL < F6XYZ\nt\n" + Repeat("R:261223/0731Z @:F6KQB.FRPA.FRA.EU\r\n", 100000) + "=f5abc\r\n",
                 kGoodConfig, kGoodDatabase, ""},
        BadInput{"line_of_600_kilobytes",
                 "SP QSL < " + std::string(600000, 'W') + "\n" + std::string(600000, 'T') + "\n=" +
                     std::string(600000, 'L') + "\n",
                 kGoodConfig + std::string(600000, 'C'), kGoodDatabase, "T\nRequests:" + std::string(600000, '9')},
        BadInput{"group_count_32767_in_a_short_file", kBoardRequest, "F6KQB\nORVANE.DAT\n\nT\nA:\nB:\nC:\n32767\n",
                 kGoodDatabase, ""},
        BadInput{"database_not_a_multiple_of_13", kBoardRequest, kGoodConfig, kGoodDatabase + "F6Z;9",
                 "T\nR: 32767\nL: 32767\nC: -32768\n"},
        BadInput{"list_of_slash_words", "SP QSL < /ex\nt\n= /EX /ab /Ab\n/EX\n", kGoodConfig, kGoodDatabase, ""}));

}  // namespace
}  // namespace responder
