/*
 * Checks that a reply reaches MAIL.IN whole and under the board's lock, and that no piece of a
 * line can end or discard a message. The append tests go through BoardWatch, which passes its
 * calls on to the TestEnv while noting the directory just before the write and the time slept.
 * They then compare what is left in a temporary directory. The line test needs no files and runs
 * from a table.
 */
#include "responder/mail_drop.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testing/test_env.h"

namespace responder {
namespace {

using platform::testing::Fault;

// Records what the board would see while the reply is written, and can let
// a held lock go after some polls, as the board does when its import ends.
class BoardWatch : public platform::EnvWrapper {
 public:
  BoardWatch(platform::testing::TestEnv& env, platform::testing::TempDir& dir) : EnvWrapper(&env), dir_(dir) {}

  // The listing is taken before the open is passed on, so a MAIL.IN that does not exist yet is
  // absent from it while a lock already made shows.
  std::unique_ptr<platform::ByteFile> OpenBytes(const std::string& name) override {
    listing_at_write = dir_.List();
    return EnvWrapper::OpenBytes(name);
  }
  void SleepMillis(int ms) override {
    EnvWrapper::SleepMillis(ms);
    waited_ms += ms;
    // Counts down once a sleep: 3 unlinks the lock during the third sleep, while the default of -1
    // only moves further from zero and releases nothing.
    if (--release_after == 0) ::unlink(dir_.File(released).c_str());
  }

  std::vector<std::string> listing_at_write;
  int waited_ms = 0;
  int release_after = -1;
  std::string released;

 private:
  platform::testing::TempDir& dir_;
};

// The pieces are 79 bytes long, so they begin at bytes 1, 80, 159 and 238 of a line. Only a slash
// standing there gets the blank.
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

// Sets a lock's age against the Env's clock, which is the one IsStale compares with.
void SetModifiedSeconds(const std::string& path, int64_t seconds) {
  struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class MailDropTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: env_ needs dir_, and board_ needs both.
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

  // With two marks in a row, the new text must start at the first of them, or one would be left
  // between the messages.
  dir_.Write("MAIL.IN", "old\r\n\x1a\x1a");
  EXPECT_TRUE(AppendToMailIn(board_, "second\r\n"));
  EXPECT_EQ(dir_.Read("MAIL.IN"), "old\r\nsecond\r\n");
  EXPECT_EQ(env_.sleeps, 0);
}

TEST_F(MailDropTest, LockIsNamedAfterTheImportFileAsFound) {
  dir_.Write("mail.in", "");
  EXPECT_EQ(BoardLockName(board_), "mail.lck");
  EXPECT_TRUE(AppendToMailIn(board_, "x\r\n"));
  EXPECT_EQ(board_.listing_at_write, (std::vector<std::string>{"mail.in", "mail.lck"}));
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"mail.in"});
  EXPECT_EQ(dir_.Read("mail.in"), "x\r\n");
}

// At 60 seconds the lock is far from stale, so every poll fails: 31 tries with 30 sleeps of 100 ms
// between them, 3000 ms in all.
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

// Polls 0 to 2 find the lock held and sleep; the third sleep removes it and poll 3 makes our own.
// The MAIL.lck seen at the write is therefore the responder's, and it is gone at the end.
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

// One second past the 3600 allowed, as the comparison is strictly greater. Removing the lock leads
// straight to the next try, without a sleep.
TEST_F(MailDropTest, StaleLockIsRemovedWithoutWaiting) {
  dir_.Write("MAIL.lck", "");
  SetModifiedSeconds(dir_.File("MAIL.lck"), env_.NowSeconds() - 3601);
  EXPECT_TRUE(AppendToMailIn(board_, "reply\r\n"));
  EXPECT_EQ(env_.sleeps, 0);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"MAIL.IN"});
}

// The old end-of-file mark must survive too, although a successful append overwrites it. The
// listing shows that the lock is given back after a failure as well.
TEST_F(MailDropTest, FailedAppendLeavesMailInAsItWas) {
  for (Fault fault : {Fault::kOpen, Fault::kShortWrite, Fault::kNoSpace, Fault::kSync}) {
    dir_.Write("MAIL.IN", "SP F6XYZ < F6KQB\r\n/EX\r\n\x1a");
    env_.fault = fault;
    EXPECT_FALSE(AppendToMailIn(board_, "SP G4NOP < F6KQB\r\n/EX\r\n"));
    EXPECT_EQ(dir_.Read("MAIL.IN"), "SP F6XYZ < F6KQB\r\n/EX\r\n\x1a");
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"MAIL.IN"});
  }
}

}  // namespace
}  // namespace responder
