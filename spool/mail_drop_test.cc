#include "spool/mail_drop.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/test_env.h"

namespace spool {
namespace {

using platform::testing::Fault;

// Records what the board would see while the reply is written, and can let
// a held lock go after some polls, as the board does when its import ends.
class BoardWatch : public platform::EnvWrapper {
 public:
  BoardWatch(platform::testing::TestEnv& env, platform::testing::TempDir& dir) : EnvWrapper(&env), dir_(dir) {}

  std::unique_ptr<platform::ByteFile> OpenPrivateBytes(const std::string& name) override {
    listing_at_write = dir_.List();
    mail_listing_at_write.clear();
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("mail"), none)) {
      mail_listing_at_write.push_back(entry.path().filename().string());
    }
    std::sort(mail_listing_at_write.begin(), mail_listing_at_write.end());
    return EnvWrapper::OpenPrivateBytes(name);
  }
  void SleepMillis(int ms) override {
    EnvWrapper::SleepMillis(ms);
    waited_ms += ms;
    if (--release_after == 0) ::unlink(dir_.File(released).c_str());
  }

  std::vector<std::string> listing_at_write;
  std::vector<std::string> mail_listing_at_write;  // of the subdirectory "mail"
  int waited_ms = 0;
  int release_after = -1;
  std::string released;

 private:
  platform::testing::TempDir& dir_;
};

TEST(BoardSafeLine, PutsABlankBeforeAnEndOrDiscardThatWouldBeginAPiece) {
  const std::string x79(79, 'X');
  const std::string x75(75, 'X');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"/EX", " /EX"},
      {"/ab and more", " /ab and more"},
      {"/eXtra", " /eXtra"},
      {"/E", "/E"},
      {"/AX", "/AX"},
      {"x/EX", "x/EX"},
      {x79 + "/EX", x79 + " /EX"},                               // byte 80
      {x79.substr(1) + "/EX", x79.substr(1) + "/EX"},             // byte 79
      {x79 + "X/EX", x79 + "X/EX"},                               // byte 81
      {x79 + x79 + "/Ab", x79 + x79 + " /Ab"},                    // byte 159
      {x79 + x79 + x79 + "/ex 73", x79 + x79 + x79 + " /ex 73"},  // byte 238
      // The blank moves the rest on by one byte: the second slash, at byte
      // 158 of the line, then begins the third piece.
      {x79 + "/EX" + x75 + "/AB", x79 + " /EX" + x75 + " /AB"},
      // Counting starts again after a line end.
      {"73\r\n/EX\r\n", "73\r\n /EX\r\n"},
  };
  for (const auto& [line, safe] : cases) EXPECT_EQ(BoardSafeLine(line), safe) << line;
}

void SetModifiedSeconds(const std::string& path, int64_t seconds) {
  struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class MailDropTest : public ::testing::Test {
 protected:
  MailDropTest() : env_(dir_), board_(env_, dir_) {}
  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
  BoardWatch board_;
};

TEST_F(MailDropTest, CreatesOrAppendsOverEndOfFileMarksUnderTheBoardsLock) {
  EXPECT_TRUE(AppendToMailIn(board_, "first\r\n"));
  EXPECT_EQ(board_.listing_at_write, std::vector<std::string>{"MAIL.lck"});
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"MAIL.IN"});
  EXPECT_EQ(dir_.Read("MAIL.IN"), "first\r\n");

  dir_.Write("MAIL.IN", "old\r\n\x1a\x1a");
  EXPECT_TRUE(AppendToMailIn(board_, "second\r\n"));
  EXPECT_EQ(dir_.Read("MAIL.IN"), "old\r\nsecond\r\n");
  EXPECT_EQ(env_.sleeps, 0);
}

TEST_F(MailDropTest, LockIsNamedAfterTheImportFileAsFound) {
  dir_.Write("mail.in", "");
  EXPECT_EQ(BoardLockName(board_), dir_.File("mail.lck"));
  EXPECT_TRUE(AppendToMailIn(board_, "x\r\n"));
  EXPECT_EQ(board_.listing_at_write, (std::vector<std::string>{"mail.in", "mail.lck"}));
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"mail.in"});
  EXPECT_EQ(dir_.Read("mail.in"), "x\r\n");
}

TEST_F(MailDropTest, HeldLockInAnyCaseIsWaitedForBrieflyThenWrittenAnyway) {
  dir_.Write("mail.LCK", "");
  SetModifiedSeconds(dir_.File("mail.LCK"), env_.NowSeconds() - 60);
  EXPECT_TRUE(AppendToMailIn(board_, "reply\r\n"));
  EXPECT_EQ(dir_.Read("MAIL.IN"), "reply\r\n");
  EXPECT_TRUE(dir_.Exists("mail.LCK"));  // the board's lock is not ours to remove
  EXPECT_FALSE(dir_.Exists("MAIL.lck"));
  EXPECT_GT(board_.waited_ms, 0);
  EXPECT_LE(board_.waited_ms, 5000);
}

TEST_F(MailDropTest, LockReleasedDuringTheWaitIsTaken) {
  dir_.Write("MAIL.lck", "");
  SetModifiedSeconds(dir_.File("MAIL.lck"), env_.NowSeconds() - 60);
  board_.released = "MAIL.lck";
  board_.release_after = 3;
  EXPECT_TRUE(AppendToMailIn(board_, "reply\r\n"));
  EXPECT_EQ(env_.sleeps, 3);
  EXPECT_EQ(board_.listing_at_write, std::vector<std::string>{"MAIL.lck"});
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"MAIL.IN"});
}

// A lock older than an hour, or one left from before the machine started
// (a power cut while it was held), is nobody's: removed without waiting.
TEST_F(MailDropTest, StaleLockIsRemovedWithoutWaiting) {
  struct Case {
    const char* name;
    int64_t age, booted;  // seconds before now; 0: the start unknown
    bool stale;
  };
  const std::vector<Case> cases = {
      {"older than an hour", 3601, 0, true},
      {"from before the machine started", 60, 30, true},
      {"since the machine started", 60, 120, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    env_.sleeps = 0;
    env_.boot_seconds = c.booted == 0 ? 0 : env_.NowSeconds() - c.booted;
    dir_.Write("MAIL.lck", "");
    SetModifiedSeconds(dir_.File("MAIL.lck"), env_.NowSeconds() - c.age);
    EXPECT_TRUE(AppendToMailIn(board_, "reply\r\n"));
    EXPECT_EQ(dir_.Read("MAIL.IN"), "reply\r\n");
    EXPECT_EQ(env_.sleeps == 0, c.stale);
    EXPECT_EQ(dir_.Exists("MAIL.lck"), !c.stale);  // a held lock is not ours to remove
  }
}

// A sysop may link MAIL.IN to the board's own import file; the board's
// lock then sits beside that file, not beside the link.
TEST_F(MailDropTest, LockIsLookedForAndTakenBesideTheFileMailInLinksTo) {
  struct Case {
    const char* name;
    std::string link;         // what MAIL.IN points to
    std::string second_link;  // what "hop" points to, when used
    bool board_file_exists;   // false: the board took it in and deleted it
  };
  const std::vector<Case> cases = {
      {"relative", "mail/mail.in", "", true},
      {"absolute", dir_.File("mail/mail.in"), "", true},
      {"through a second link", "hop", "mail/mail.in", true},
      {"to a file deleted after import", "mail/mail.in", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.File("mail"));
    ASSERT_EQ(::symlink(c.link.c_str(), dir_.File("MAIL.IN").c_str()), 0);
    if (!c.second_link.empty()) {
      ASSERT_EQ(::symlink(c.second_link.c_str(), dir_.File("hop").c_str()), 0);
    }
    if (c.board_file_exists) dir_.Write("mail/mail.in", "SP F6XYZ < F1ABC\r\nt\r\n/EX\r\n");
    const std::string before = dir_.Read("mail/mail.in");
    dir_.Write("mail/mail.lck", "");  // the board is importing
    SetModifiedSeconds(dir_.File("mail/mail.lck"), env_.NowSeconds() - 60);
    board_.released = "mail/mail.lck";
    board_.release_after = 3;
    env_.sleeps = 0;

    EXPECT_EQ(BoardLockName(board_), dir_.File("mail/mail.lck"));
    EXPECT_TRUE(AppendToMailIn(board_, "reply\r\n"));
    EXPECT_EQ(env_.sleeps, 3);  // waited for the board instead of writing at once
    using Names = std::vector<std::string>;
    EXPECT_EQ(board_.mail_listing_at_write, c.board_file_exists ? (Names{"mail.in", "mail.lck"}) : Names{"mail.lck"});
    EXPECT_FALSE(dir_.Exists("MAIL.lck"));
    EXPECT_EQ(dir_.Read("mail/mail.in"), before + "reply\r\n");
    EXPECT_FALSE(dir_.Exists("mail/mail.lck"));  // ours, removed
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("MAIL.IN")));
  }
}

TEST_F(MailDropTest, FailedAppendLeavesMailInAsItWas) {
  for (Fault fault : {Fault::kOpen, Fault::kShortWrite, Fault::kNoSpace, Fault::kSync}) {
    dir_.Write("MAIL.IN", "SP F6XYZ < F6KQB\r\n/EX\r\n\x1a");
    env_.fault = fault;
    EXPECT_FALSE(AppendToMailIn(board_, "SP G4NOP < F6KQB\r\n/EX\r\n"));
    EXPECT_EQ(dir_.Read("MAIL.IN"), "SP F6XYZ < F6KQB\r\n/EX\r\n\x1a");
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"MAIL.IN"});
  }
}

// What is appended and then cannot be recorded never reaches the board:
// the commit runs under the board's lock, and a failed one takes the text
// back out, end-of-file marks and all.
TEST_F(MailDropTest, FailedCommitTakesTheTextBackOutUnderTheLock) {
  struct Case {
    const char* before;  // nullptr: no MAIL.IN
    const char* text;
    const char* after_failed;
  };
  for (const Case& c : {Case{"SP F6XYZ < F6KQB\r\n/EX\r\n\x1a\x1a", "SP A\r\n/EX\r\n", "SP F6XYZ < F6KQB\r\n/EX\r\n\x1a\x1a"},
                        Case{"old\r\n\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a", "new\r\n", "old\r\n\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a"},
                        Case{nullptr, "SP A\r\n/EX\r\n", ""}}) {
    ::unlink(dir_.File("MAIL.IN").c_str());
    if (c.before) dir_.Write("MAIL.IN", c.before);
    std::vector<std::string> listing_at_commit;
    std::string mail_at_commit;
    EXPECT_FALSE(AppendToMailIn(board_, c.text, [&] {
      listing_at_commit = dir_.List();
      mail_at_commit = dir_.Read("MAIL.IN");
      return false;
    }));
    EXPECT_EQ(listing_at_commit, (std::vector<std::string>{"MAIL.IN", "MAIL.lck"}));
    EXPECT_NE(mail_at_commit.find(c.text), std::string::npos);
    EXPECT_EQ(dir_.Read("MAIL.IN"), c.after_failed);
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"MAIL.IN"});

    EXPECT_TRUE(AppendToMailIn(board_, c.text, [] { return true; }));
    EXPECT_TRUE(dir_.Read("MAIL.IN").ends_with(c.text));
  }
}

}  // namespace
}  // namespace spool
