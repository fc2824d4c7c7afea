#include "responder/remember.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "database/entry.h"
#include "platform/testing/test_env.h"
#include "responder/run.h"
#include "spool/asked.h"

namespace responder {
namespace {

using namespace std::string_literals;
using spool::AskedStation;
using spool::kAskedFile;
using spool::kMostAskedBytes;
using platform::Date;
using platform::testing::Fault;

const char kConfig[] =
    "F6KQB\nORVANE.DAT\n\nQSL report\nRequests:\nLookups:\nCards:\n0\n0\n1\n73 de F6KQB\n";

std::string Entries(std::initializer_list<std::pair<const char*, int16_t>> entries) {
  std::string db;
  for (auto [call, count] : entries) db += database::MakeEntry(call, count).Text();
  return db;
}

std::string Database() {
  return Entries({{"DL1ABC", 3}, {"F5ABC", 1}, {"G4XYZ", 2}});
}

std::string Request(std::string_view sender, std::string_view list) {
  return "SP QSL < " + std::string(sender) + "\nQSL?\nR:261223/0731Z @:F6KQB.FRPA.FRA.EU\r\nHello\r\n" +
         std::string(list) + "\r\n\n/EX\n";
}

// --- A damaged file, rewritten by a run.

// One damaged line loses itself only: the records before and after it
// are read, and survive the next rewrite (here, a request that adds G4XYZ).
TEST(AskedRecords, ADamagedLineLosesOnlyItself) {
  const std::string before = "DL1ABC      3 12-01-2026 ON \r\n";
  const std::string after = "OK1ZZZ      0 11-30-2026 OFF\r\n";
  const std::string added = "G4XYZ       2 12-23-2026 ON \r\n";
  struct Case {
    const char* name;
    std::string damage;
    std::string kept;  // what of the damaged line is read
  };
  const std::vector<Case> cases = {
      {"LF alone", "F5ABC       1 12-23-2026 ON \n", "F5ABC       1 12-23-2026 ON \r\n"},
      {"NUL", "F5ABC  \0    1 12-23-2026 ON \r\n"s, ""},
      {"NULs alone", std::string(200, '\0') + "\n", ""},
      {"junk", "\x1a\xff\x01 not a record at all \r\r\n", ""},
      {"long line", std::string(5000, 'F') + " 1 12-23-2026 ON \r\n", ""},
      {"short line", "F5ABC 1 12-23-2026 ON\r\n", ""},
      {"empty line", "\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TempDir dir;
    platform::testing::TestEnv env(dir);
    dir.Write("ORVANE.CNF", kConfig);
    dir.Write("ORVANE.DAT", Database());
    dir.Write(kAskedFile, before + c.damage + after);
    std::vector<AskedStation> stations;
    std::string error;
    ASSERT_TRUE(LoadAskedStations(env, &stations, &error));
    EXPECT_EQ(AskedStationsText(stations), c.kept.empty() ? before + after : before + c.kept + after);

    dir.Write("REQ", Request("G4XYZ", ""));
    std::ostringstream out, err;
    EXPECT_EQ(RunResponder(env, "REQ", out, err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(dir.Read(kAskedFile), c.kept.empty() ? before + added + after : before + c.kept + added + after);
  }
}

// --- Remembering, in whole runs of the responder.

class RememberTest : public ::testing::Test {
 protected:
  RememberTest() : env_(dir_) {
    dir_.Write("ORVANE.CNF", kConfig);
    dir_.Write("ORVANE.DAT", Database());
  }

  // Answers a request and returns the reply it added to MAIL.IN.
  std::string Ask(std::string_view sender, std::string_view list, Date today = Date{2026, 12, 23}) {
    env_.today = today;
    dir_.Write("REQ", Request(sender, list));
    dir_.Write("MAIL.IN", "");
    std::ostringstream out;
    EXPECT_EQ(RunResponder(env_, "REQ", out, out), 0);
    return dir_.Read("MAIL.IN");
  }

  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
};

TEST_F(RememberTest, OnlyTheSendersOwnCountIsRemembered) {
  Ask("F5ABC", "= DL1ABC G4XYZ ZZ9ZZZ");
  EXPECT_EQ(dir_.Read(kAskedFile), "F5ABC       1 12-23-2026 ON \r\n");

  // A new station, with a count the database does not hold; then the first
  // station again on a later day, with a count changed meanwhile.
  Ask("DL1ABC", "= F5ABC");
  dir_.Write("ORVANE.DAT", Entries({{"DL1ABC", 3}, {"F5ABC", 4}}));
  Ask("F5ABC", "", Date{2027, 1, 2});
  Ask("ZZ9ZZZ", "= F5ABC", Date{2027, 1, 2});
  EXPECT_EQ(dir_.Read(kAskedFile),
            "DL1ABC      3 12-23-2026 ON \r\n"
            "F5ABC       4 01-02-2027 ON \r\n"
            "ZZ9ZZZ      0 01-02-2027 ON \r\n");
}

// Asking again the same day with the same answer leaves the file alone;
// a later day is recorded.
TEST_F(RememberTest, ARepeatedRequestTheSameDayRewritesNothing) {
  auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(dir_.File(kAskedFile).c_str(), &st), 0);
    return st.st_ino;
  };
  Ask("G4XYZ", "= F5ABC");
  const auto first = inode();
  Ask("G4XYZ", "= DL1ABC");
  EXPECT_EQ(inode(), first);
  Ask("G4XYZ", "", Date{2026, 12, 24});
  EXPECT_NE(inode(), first);
  EXPECT_EQ(dir_.Read(kAskedFile), "G4XYZ       2 12-24-2026 ON \r\n");
}

// The operator records cards while the reply goes out: what is remembered
// is what the reply said, so that the new cards are told.
TEST_F(RememberTest, TheCountRememberedIsTheOneTheReplyGave) {
  class CardsArriveAtTheAppend : public platform::EnvWrapper {
   public:
    CardsArriveAtTheAppend(platform::testing::TestEnv& env, platform::testing::TempDir& dir)
        : EnvWrapper(&env), dir_(dir) {}
    std::unique_ptr<platform::ByteFile> OpenBytes(const std::string& name) override {
      if (name == "MAIL.IN") dir_.Write("ORVANE.DAT", Entries({{"DL1ABC", 3}, {"F5ABC", 1}, {"G4XYZ", 7}}));
      return EnvWrapper::OpenBytes(name);
    }

   private:
    platform::testing::TempDir& dir_;
  } env(env_, dir_);
  dir_.Write("REQ", Request("G4XYZ", "= F5ABC"));
  std::ostringstream out;
  EXPECT_EQ(RunResponder(env, "REQ", out, out), 0);
  EXPECT_NE(dir_.Read("MAIL.IN").find("G4XYZ            2 QSL\r\n"), std::string::npos);
  EXPECT_EQ(dir_.Read(kAskedFile), "G4XYZ       2 12-23-2026 ON \r\n");
}

TEST_F(RememberTest, SendersThatAreNoStationCallsignAreNotRemembered) {
  for (const char* sender : {"", "SP", "DL1ABCDE", "F5ABC/P"}) {
    Ask(sender, "= F5ABC");
    EXPECT_FALSE(dir_.Exists(kAskedFile)) << sender;
  }
  // The board writes callsigns in capitals; one in lower case is the same
  // station, and the reply, which looks the callsign up as written, told it 0.
  EXPECT_NE(Ask("g4xyz", "").find("g4xyz            0 QSL\r\n"), std::string::npos);
  EXPECT_EQ(dir_.Read(kAskedFile), "G4XYZ       0 12-23-2026 ON \r\n");
}

TEST_F(RememberTest, NoticesOffAndOnAreAnsweredAsUsualAndKeptUntilChanged) {
  const std::string reply = Ask("F5ABC", "= g4xyz notices-off");
  EXPECT_EQ(reply,
            "SP F5ABC @ F6KQB.FRPA.FRA.EU < F6KQB\r\n"
            "ORVANE: 12-23-2026\r\n"
            "ORVANE 1.1 QSL bureau request server\r\n"
            "F5ABC            1 QSL\r\n"
            "G4XYZ            2 QSL\r\n"
            "NOTICES-OFF      0 QSL\r\n"
            "73 de F6KQB\r\n"
            "/EX\r\n");
  EXPECT_EQ(dir_.Read(kAskedFile), "F5ABC       1 12-23-2026 OFF\r\n");

  struct Case {
    const char* list;
    const char* flag;
  };
  // In list order, the last of the two words holds.
  for (const Case& c : {Case{"= G4XYZ", "OFF"}, Case{"", "OFF"}, Case{"= NOTICES-ON", "ON "},
                        Case{"= DL1ABC", "ON "}, Case{"= NOTICES-ON NOTICES-OFF", "OFF"},
                        Case{"= NOTICES-OFF G4XYZ NOTICES-ON", "ON "}, Case{"=NOTICES-OFFX", "ON "}}) {
    Ask("F5ABC", c.list);
    EXPECT_EQ(dir_.Read(kAskedFile), std::string("F5ABC       1 12-23-2026 ") + c.flag + "\r\n") << c.list;
  }
}

// A reply kept for the next run is remembered as told; one that could not
// even be kept is not.
TEST_F(RememberTest, ARequestWithoutReplyIsNotRemembered) {
  const std::string before = "G4XYZ       0 11-01-2026 ON \r\n";
  dir_.Write(kAskedFile, before);
  dir_.Write("REQ", Request("G4XYZ", "= NOTICES-OFF"));
  env_.fault = Fault::kNoSpace;
  std::ostringstream out;
  EXPECT_EQ(RunResponder(env_, "REQ", out, out), 1);
  EXPECT_EQ(dir_.Read(kAskedFile), before);

  env_.fault_file = "MAIL.IN";
  EXPECT_EQ(RunResponder(env_, "REQ", out, out), kReplyKept);
  EXPECT_EQ(dir_.Read(kAskedFile), "G4XYZ       2 12-23-2026 OFF\r\n");
}

// A NOTICES.DAT that cannot be read is left alone, or every station in it
// would be lost at the rewrite: the request is answered all the same, and
// the board's log says why the sender is not remembered.
TEST_F(RememberTest, AFileThatCannotBeReadIsLeftAloneAndTheLogSaysSo) {
  ASSERT_EQ(::mkdir(dir_.File(kAskedFile).c_str(), 0700), 0);
  dir_.Write("REQ", Request("G4XYZ", ""));
  std::ostringstream out, err;
  EXPECT_EQ(RunResponder(env_, "REQ", out, err), 0);
  EXPECT_NE(dir_.Read("MAIL.IN").find("G4XYZ            2 QSL\r\n"), std::string::npos);
  EXPECT_EQ(err.str(), "orvane: NOTICES.DAT cannot be read: not a regular file; G4XYZ is not remembered for the notices\n");
  struct stat st;
  ASSERT_EQ(::stat(dir_.File(kAskedFile).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  ASSERT_EQ(::rmdir(dir_.File(kAskedFile).c_str()), 0);
  dir_.Write(kAskedFile, "");
  ASSERT_EQ(::truncate(dir_.File(kAskedFile).c_str(), static_cast<off_t>(kMostAskedBytes) + 1), 0);
  err.str("");
  EXPECT_EQ(RunResponder(env_, "REQ", out, err), 0);
  EXPECT_EQ(err.str(), "orvane: NOTICES.DAT is larger than 16777216 bytes; G4XYZ is not remembered for the notices\n");
  ASSERT_EQ(::stat(dir_.File(kAskedFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kMostAskedBytes) + 1);
}

// Who asked, what they were told and who wants no notices, and the replies
// themselves, are the board side's alone; the month's report may be read.
TEST_F(RememberTest, MailAndTheStationsThatAskedArePrivateTheReportIsNot) {
  const mode_t old_mask = ::umask(022);
  dir_.Write(kAskedFile, "DL1ABC      3 12-01-2026 ON \r\n");
  ASSERT_EQ(::chmod(dir_.File(kAskedFile).c_str(), 0644), 0);
  Ask("G4XYZ", "");
  auto mode = [&](const char* name) {
    struct stat st;
    return ::stat(dir_.File(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  EXPECT_EQ(mode("MAIL.IN"), 0600u);
  EXPECT_EQ(mode(kAskedFile), 0600u);
  EXPECT_EQ(mode("QSL1226.RPT"), 0644u);
  // One left readable that this run need not rewrite is made private too.
  ASSERT_EQ(::chmod(dir_.File(kAskedFile).c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir_.File("MAIL.IN").c_str(), 0644), 0);
  dir_.Write("REQ", Request("G4XYZ", ""));
  std::ostringstream out;
  EXPECT_EQ(RunResponder(env_, "REQ", out, out), 0);
  EXPECT_EQ(mode("MAIL.IN"), 0600u);
  EXPECT_EQ(mode(kAskedFile), 0600u);
  ::umask(old_mask);
}

TEST_F(RememberTest, AFileThatCannotBeReplacedLeavesTheReplyAndTheOldFile) {
  const std::string before = "G4XYZ       0 11-01-2026 ON \r\n";
  dir_.Write(kAskedFile, before);
  env_.fault = Fault::kRename;
  env_.fault_file = kAskedFile;
  const std::string reply = Ask("G4XYZ", "");
  EXPECT_NE(reply.find("G4XYZ            2 QSL\r\n"), std::string::npos);
  EXPECT_EQ(dir_.Read(kAskedFile), before);
}

}  // namespace
}  // namespace responder
