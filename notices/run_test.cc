/*
 * Runs the whole program in a temporary spool directory and compares the mail file, the remembered
 * stations and both output streams with exact texts. The fixture writes a station configuration
 * and settings; the tests add a database and either a ready-made NOTICES.DAT or requests answered
 * by the real responder. Many then run the program more than once, because a later run shows what
 * the earlier one remembered. The command line is tested on its own at the end.
 */
#include "notices/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/entry.h"
#include "database/text.h"
#include "platform/testing/test_env.h"
#include "responder/run.h"
#include "spool/asked.h"
#include "spool/kept_replies.h"

namespace notices {
namespace {

using platform::Date;
using platform::testing::Fault;

const char kConfig[] = "F6KQB\nORVANE.DAT\n\nQSL report\nRequests:\nLookups:\nCards:\n0\n0\n1\n73 de F6KQB\n";
const char kSettings[] =
    "notice-before = New QSL cards have arrived for you:\n"
    "notice-after = Send NOTICES-OFF on the = line of a request to stop these.\n";
// The last byte is Ctrl-Z, the end mark of old text files; a notice has to take its place, not
// follow it.
const char kBoardsOwn[] = "SP F6XYZ < F1ABC\r\nboard's own\r\nhello\r\n/EX\r\n\x1a";

std::string Entries(std::initializer_list<std::pair<const char*, int16_t>> entries) {
  std::string db;
  for (auto [call, count] : entries) db += database::MakeEntry(call, count).Text();
  return db;
}

// Spelled out here instead of being built with Notice, so that a mistake in that function cannot
// hide on both sides of a comparison.
std::string NoticeFor(const char* call, const char* count_line) {
  return std::string("SP ") + call + " < F6KQB\r\n" + "QSL cards waiting at F6KQB\r\n" +
         "New QSL cards have arrived for you:\r\n" + count_line + "\r\n" +
         "Send NOTICES-OFF on the = line of a request to stop these.\r\n/EX\r\n";
}

class NoticesRunTest : public ::testing::Test {
 protected:
  NoticesRunTest() : env_(dir_, Date{2026, 12, 23}) {
    dir_.Write("ORVANE.CNF", kConfig);
    dir_.Write("bulletin.conf", kSettings);
    options_.SettingsFile = dir_.File("bulletin.conf");
  }

  int Run() {
    out_.str("");
    err_.str("");
    return RunNotices(env_, options_, out_, err_);
  }

  // A request answered by the responder, as the board hands it over.
  void Ask(const char* sender, const char* list = "") {
    dir_.Write("ORVANE.SRV", std::string("SP QSL < ") + sender + "\nQSL?\r\n" + list + "\r\n\n/EX\n");
    std::ostringstream out;
    // A failed ASSERT leaves only Ask; the test that called it goes on.
    ASSERT_EQ(responder::RunResponder(env_, "", out, out), 0);
  }

  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
  NoticeOptions options_;
  std::ostringstream out_, err_;
};

TEST_F(NoticesRunTest, AStationThatAskedIsToldOnceWhenCardsArrive) {
  dir_.Write("ORVANE.DAT", Entries({{"F5ABC", 1}, {"G4XYZ", 0}}));
  Ask("G4XYZ", "= F5ABC");
  Ask("F5ABC");
  // Writing MAIL.IN anew keeps the two requests out of the comparison. Their answers already told
  // the stations 1 and 0, so the first run finds nothing new and leaves even the closing Ctrl-Z
  // where it is.
  dir_.Write("MAIL.IN", kBoardsOwn);

  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(dir_.Read("MAIL.IN"), kBoardsOwn);
  EXPECT_EQ(out_.str(), "orvane-notices: 0 notices sent; 2 stations remembered\n");

  // The operator records three cards for G4XYZ.
  dir_.Write("ORVANE.DAT", Entries({{"F5ABC", 1}, {"G4XYZ", 3}}));
  EXPECT_EQ(Run(), kDone);
  // sizeof counts the terminating zero of the array, so minus 2 drops that and the Ctrl-Z: the
  // notice begins where the end mark stood.
  const std::string told = std::string(kBoardsOwn, sizeof kBoardsOwn - 2) + NoticeFor("G4XYZ", "G4XYZ            3 QSL");
  EXPECT_EQ(dir_.Read("MAIL.IN"), told);
  EXPECT_EQ(dir_.Read(spool::kAskedFile),
            "F5ABC       1 12-23-2026 ON \r\n"
            "G4XYZ       3 12-23-2026 ON \r\n");
  EXPECT_EQ(out_.str(), "orvane-notices: 1 notice sent; 2 stations remembered\n");
  EXPECT_EQ(err_.str(), "");

  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(dir_.Read("MAIL.IN"), told);
}

// Read as empty, NOTICES.DAT would be rewritten with nobody in it, and
// every station's NOTICES-OFF lost: the run fails and changes nothing.
TEST_F(NoticesRunTest, ANoticesFileThatCannotBeReadFailsTheRunAndChangesNothing) {
  dir_.Write("ORVANE.DAT", Entries({{"G4XYZ", 5}}));
  // A FIFO exists but is no regular file, and a plain blocking open for reading would wait for a
  // writer. The run has to refuse it, neither hanging nor taking it for a missing file.
  ASSERT_EQ(::mkfifo(dir_.File(spool::kAskedFile).c_str(), 0600), 0);
  EXPECT_EQ(Run(), kFailed);
  EXPECT_EQ(err_.str(), "orvane-notices: NOTICES.DAT cannot be read: not a regular file; nothing sent, nothing changed\n");
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));
  struct stat st;
  ASSERT_EQ(::lstat(dir_.File(spool::kAskedFile).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A reply that a request could not write waits in UNSENT.MSG: the daily
// run sends it once, before its notices.
TEST_F(NoticesRunTest, RepliesKeptByRequestsGoOutFirst) {
  dir_.Write("ORVANE.DAT", Entries({{"G4XYZ", 5}}));
  dir_.Write(spool::kAskedFile, "G4XYZ       0 12-01-2026 ON \r\n");
  const std::string kept = "SP F5ABC < F6KQB\r\nkept\r\n/EX\r\n";
  dir_.Write(spool::kKeptFile, kept);
  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(out_.str(), "orvane-notices: 1 kept reply sent\n"
                        "orvane-notices: 1 notice sent; 1 station remembered\n");
  // The kept reply stands before the notice and is reported in a line of its own, so the summary
  // still says 1 notice. Its file must be gone afterwards, or the next run would send it again.
  EXPECT_EQ(dir_.Read("MAIL.IN"), kept + NoticeFor("G4XYZ", "G4XYZ            5 QSL"));
  EXPECT_FALSE(dir_.Exists(spool::kKeptFile));
}

TEST_F(NoticesRunTest, NoticesOffUntilNoticesOn) {
  dir_.Write("ORVANE.DAT", Entries({{"G4XYZ", 0}}));
  // The word is given in small letters here and in capitals below, and both must work. While
  // notices are off, the rise from 0 to 2 brings none.
  Ask("G4XYZ", "= notices-off");
  dir_.Write("MAIL.IN", "");
  dir_.Write("ORVANE.DAT", Entries({{"G4XYZ", 2}}));
  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(dir_.Read("MAIL.IN"), "");

  // Asking again answers with 2; a notice comes only for cards after that.
  Ask("G4XYZ", "= NOTICES-ON");
  dir_.Write("MAIL.IN", "");
  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(dir_.Read("MAIL.IN"), "");
  dir_.Write("ORVANE.DAT", Entries({{"G4XYZ", 4}}));
  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(dir_.Read("MAIL.IN"), NoticeFor("G4XYZ", "G4XYZ            4 QSL"));
}

TEST_F(NoticesRunTest, ADryRunPrintsTheNoticesAndChangesNothing) {
  dir_.Write("ORVANE.DAT", Entries({{"G4XYZ", 5}}));
  // DL1ABC last asked on 2 January 2025, nearly two years before the 23 December 2026 of the test,
  // which is past the default months. The dry run must count it as forgotten and still leave its
  // line in the file.
  const std::string asked = "DL1ABC      0 01-02-2025 ON \r\nG4XYZ       0 12-01-2026 ON \r\n";
  dir_.Write(spool::kAskedFile, asked);
  // A mode that a real run tightens is left, and named.
  ASSERT_EQ(::chmod(dir_.File(spool::kAskedFile).c_str(), 0640), 0);
  options_.DryRun = true;
  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(out_.str(), NoticeFor("G4XYZ", "G4XYZ            5 QSL"));
  EXPECT_EQ(err_.str(),
            "orvane-notices: NOTICES.DAT has mode 0640; a real run makes it 0600\n"
            "orvane-notices: 1 notice would be sent, 1 station forgotten; 1 station remembered\n");
  EXPECT_EQ(dir_.Read(spool::kAskedFile), asked);
  struct stat st;
  ASSERT_EQ(::stat(dir_.File(spool::kAskedFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));

  ASSERT_EQ(::chmod(dir_.File(spool::kAskedFile).c_str(), 0600), 0);
  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(err_.str(), "orvane-notices: 1 notice would be sent, 1 station forgotten; 1 station remembered\n");
}

TEST_F(NoticesRunTest, TheLimitLeavesTheRestForTheNextRun) {
  dir_.Write("ORVANE.DAT", Entries({{"F5ABC", 1}, {"G4XYZ", 5}}));
  dir_.Write(spool::kAskedFile, "F5ABC       0 12-01-2026 ON \r\nG4XYZ       0 12-01-2026 ON \r\n");
  // F5ABC comes first and uses up the limit of 1. G4XYZ keeps its 0, so the second run compares 5
  // with 0 and tells it, while F5ABC now stands at 1 and is not told twice.
  dir_.Write("bulletin.conf", std::string(kSettings) + "notice-limit = 1\n");
  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(out_.str(), "orvane-notices: 1 notice sent, 1 left for the next run; 2 stations remembered\n");
  EXPECT_EQ(dir_.Read("MAIL.IN"), NoticeFor("F5ABC", "F5ABC            1 QSL"));
  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(out_.str(), "orvane-notices: 1 notice sent; 2 stations remembered\n");
  EXPECT_EQ(dir_.Read("MAIL.IN"), NoticeFor("F5ABC", "F5ABC            1 QSL") + NoticeFor("G4XYZ", "G4XYZ            5 QSL"));
}

TEST_F(NoticesRunTest, NoticesSwitchedOffSendNothing) {
  dir_.Write("ORVANE.DAT", Entries({{"G4XYZ", 5}}));
  const std::string asked = "G4XYZ       0 12-01-2026 ON \r\n";
  dir_.Write(spool::kAskedFile, asked);
  dir_.Write("bulletin.conf", std::string(kSettings) + "notices = off\n");
  EXPECT_EQ(Run(), kDone);
  EXPECT_EQ(out_.str(), "orvane-notices: notices are off in " + dir_.File("bulletin.conf") + "; nothing sent\n");
  EXPECT_EQ(dir_.Read(spool::kAskedFile), asked);
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));
}

// The notices and what is remembered of them go together: a failure in
// either leaves both as they were, and the next run sends them.
TEST_F(NoticesRunTest, AFailedWriteChangesNothingAndTheNextRunSends) {
  dir_.Write("ORVANE.DAT", Entries({{"G4XYZ", 5}}));
  const std::string asked = "G4XYZ       0 12-01-2026 ON \r\n";
  for (const char* file : {"MAIL.IN", spool::kAskedFile}) {
    for (Fault fault : {Fault::kNoSpace, Fault::kRename}) {
      // Both files are put back in each round, since a round that ends well has changed them.
      dir_.Write(spool::kAskedFile, asked);
      dir_.Write("MAIL.IN", kBoardsOwn);
      env_.fault = fault;
      env_.fault_file = file;
      const bool hits = !(fault == Fault::kRename && std::string(file) == "MAIL.IN");  // appends rename nothing
      EXPECT_EQ(Run(), hits ? kFailed : kDone) << file;
      // Of the four pairs of file and fault, only MAIL.IN with kRename lets the run succeed, so
      // the checks for a failure do not apply to it.
      if (!hits) continue;
      EXPECT_EQ(err_.str(), "orvane-notices: the notices could not be written to MAIL.IN and NOTICES.DAT; "
                            "nothing sent, nothing changed\n");
      // With the fault on NOTICES.DAT this shows that no mail stays behind without its record,
      // which would make the next run send the notice a second time. The closing Ctrl-Z must be
      // back as well.
      EXPECT_EQ(dir_.Read("MAIL.IN"), kBoardsOwn) << file;
      EXPECT_EQ(dir_.Read(spool::kAskedFile), asked) << file;
      // A failed write may leave no temporary file behind. ORVANE.LCK is in the list because a run
      // leaves the lock file in place.
      EXPECT_EQ(dir_.List(), (std::vector<std::string>{"MAIL.IN", "NOTICES.DAT", "ORVANE.CNF", "ORVANE.DAT", "ORVANE.LCK",
                                                       "bulletin.conf"}));
      env_.fault = Fault::kNone;
      EXPECT_EQ(Run(), kDone);
      EXPECT_EQ(dir_.Read("MAIL.IN"),
                std::string(kBoardsOwn, sizeof kBoardsOwn - 2) + NoticeFor("G4XYZ", "G4XYZ            5 QSL"));
    }
  }
}

// A request being answered holds the station directory's lock: the notices
// wait for it, and give up without a change when it stays held.
TEST_F(NoticesRunTest, TheRunTakesItsTurnAtTheStationDirectory) {
  dir_.Write("ORVANE.DAT", Entries({{"G4XYZ", 5}}));
  const std::string asked = "G4XYZ       0 12-01-2026 ON \r\n";
  dir_.Write(spool::kAskedFile, asked);
  // flock ties the lock to the open file and not to the process, so this separate open of
  // ORVANE.LCK holds up the run although both are in one process.
  const int held = ::open(dir_.File("ORVANE.LCK").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  // The test environment cuts the wait to 50 ms; the message still says 60 s, as it prints the
  // program's own constant.
  env_.lock_wait_millis = 50;
  EXPECT_EQ(Run(), kFailed);
  EXPECT_EQ(err_.str(), "orvane-notices: ORVANE.LCK stayed locked for 60 s; nothing sent\n");
  EXPECT_EQ(dir_.Read(spool::kAskedFile), asked);
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));

  env_.lock_wait_millis = 10000;
  int status = -1;
  // The run gets a thread of its own, because it has to be waiting while this one looks at MAIL.IN
  // and then lets go of the lock.
  std::thread run([&] { status = Run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));
  ::close(held);
  // Closing the only descriptor has released the lock. The join must come before status is read,
  // since nothing else orders the thread's write and this read.
  run.join();
  EXPECT_EQ(status, kDone);
  EXPECT_EQ(dir_.Read("MAIL.IN"), NoticeFor("G4XYZ", "G4XYZ            5 QSL"));
}

TEST_F(NoticesRunTest, AStationWithoutItsFilesIsRefused) {
  options_.SettingsFile = dir_.File("nosuch.conf");
  // The same missing file fails the run when it was named and passes as the default, so the run
  // after this one gets as far as ORVANE.CNF.
  options_.SettingsNamed = true;
  EXPECT_EQ(Run(), kFailed);
  EXPECT_EQ(err_.str(), "orvane-notices: cannot read the settings file " + dir_.File("nosuch.conf") + "\n");

  options_.SettingsNamed = false;  // the default file may be missing: defaults
  ::unlink(dir_.File("ORVANE.CNF").c_str());
  EXPECT_EQ(Run(), kFailed);
  EXPECT_EQ(err_.str(),
            "orvane-notices: no ORVANE.CNF in " + dir_.path() + "; run it in the spool directory /var/spool/qsl-bureau\n");

  dir_.Write("ORVANE.CNF", "# no callsign yet\n\nORVANE.DAT\n");
  EXPECT_EQ(Run(), kFailed);
  EXPECT_EQ(err_.str(), "orvane-notices: ORVANE.CNF gives no usable own callsign (\"\") on its first line\n");
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));

  // A database that is not there is no database of zeros: what the stations
  // were told stays, or they would all be told again once it is back.
  dir_.Write("ORVANE.CNF", kConfig);
  // Taken as empty, the database would turn this 3 into 0 without a word, and a later run would
  // tell G4XYZ of the same 3 cards again.
  const std::string asked = "G4XYZ       3 12-01-2026 ON \r\n";
  dir_.Write(spool::kAskedFile, asked);
  for (bool dry_run : {false, true}) {
    options_.DryRun = dry_run;
    EXPECT_EQ(Run(), kFailed);
    EXPECT_EQ(err_.str(), "orvane-notices: cannot read the database ORVANE.DAT; nothing sent\n");
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(dir_.Read(spool::kAskedFile), asked);
    EXPECT_FALSE(dir_.Exists("ORVANE.DAT"));
    EXPECT_FALSE(dir_.Exists("MAIL.IN"));
  }
}

// Every open that could write, by name: the notices only ever read the
// database.
class WritableOpens : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::unique_ptr<platform::ByteFile> OpenBytes(const std::string& n) override {
    names.push_back(n);
    return EnvWrapper::OpenBytes(n);
  }
  std::unique_ptr<platform::ByteFile> OpenExistingForUpdate(const std::string& n) override {
    names.push_back(n);
    return EnvWrapper::OpenExistingForUpdate(n);
  }
  std::vector<std::string> names;
};

TEST_F(NoticesRunTest, TheDatabaseIsReadOnlyAndNoLargerThanTheTable) {
  dir_.Write("ORVANE.DAT", Entries({{"F5ABC", 2}, {"G4XYZ", 3}}));
  dir_.Write(spool::kAskedFile, "F5ABC       0 12-01-2026 ON \r\nG4XYZ       3 12-01-2026 ON \r\n");
  WritableOpens env(&env_);
  // Called directly, because Run would pass env_ without the wrapper and no names would be noted.
  EXPECT_EQ(RunNotices(env, options_, out_, err_), kDone) << err_.str();
  EXPECT_EQ(dir_.Read("MAIL.IN"), NoticeFor("F5ABC", "F5ABC            2 QSL"));
  // Compared in capitals, so that an open of orvane.dat would be caught as well.
  for (const std::string& name : env.names) EXPECT_NE(database::UpperCase(name), "ORVANE.DAT");

  const std::string asked = dir_.Read(spool::kAskedFile);
  // One entry of 13 bytes and 32500 blank ones make 422513 bytes, one entry over the bound of
  // 422500. F5ABC has gone from 2 to 5, so a run that used this database would send a notice and
  // change both files.
  dir_.Write("ORVANE.DAT", Entries({{"F5ABC", 5}}) + std::string(32500 * 13, ' '));
  EXPECT_EQ(Run(), kFailed);
  EXPECT_EQ(err_.str(),
            "orvane-notices: the database ORVANE.DAT holds more than 32500 entries (422500 bytes); nothing sent\n");
  EXPECT_EQ(dir_.Read(spool::kAskedFile), asked);
  EXPECT_EQ(dir_.Read("MAIL.IN"), NoticeFor("F5ABC", "F5ABC            2 QSL"));
}

TEST(NoticesArguments, Table) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool dry_run;
    const char* settings;
  };
  // --dry is not taken as a short form of --dry-run, and --settings needs a value that is not
  // empty. In the refused rows the last two fields are not compared.
  for (const Case& c : {
           Case{{}, true, false, "/etc/qsl-bureau/bulletin.conf"},
           Case{{"--dry-run"}, true, true, "/etc/qsl-bureau/bulletin.conf"},
           Case{{"--settings", "a.conf", "--dry-run"}, true, true, "a.conf"},
           Case{{"--settings=b.conf"}, true, false, "b.conf"},
           Case{{"--settings"}, false, false, ""},
           Case{{"--settings="}, false, false, ""},
           Case{{"--dry"}, false, false, ""},
           Case{{"now"}, false, false, ""},
       }) {
    NoticeOptions options;
    std::string error;
    ASSERT_EQ(ParseArguments(c.args, &options, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options.DryRun, c.dry_run);
    EXPECT_EQ(options.SettingsFile, c.settings);
    // The accepted rows that name a settings file do so in their first argument, so args[0] is
    // enough to tell.
    EXPECT_EQ(options.SettingsNamed, c.args.size() > 0 && c.args[0].starts_with("--settings"));
  }
}

}  // namespace
}  // namespace notices
