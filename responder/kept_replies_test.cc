#include "spool/kept_replies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "platform/testing/test_env.h"
#include "responder/run.h"

namespace responder {
namespace {

const char kConfig[] = "F6KQB\nORVANE.DAT\n\nQSL report\nRequests:\nLookups:\nCards:\n0\n0\n1\n73 de F6KQB\n";

std::string Request(const char* sender) { return std::string("SP QSL < ") + sender + "\nQSL?\r\nHello\r\n\n/EX\n"; }
std::string Reply(const char* sender) {
  return std::string("SP ") + sender +
         " < F6KQB\r\nORVANE: 12-23-2026\r\nORVANE 1.1 QSL bureau request server\r\n" + sender +
         std::string(14 - std::string(sender).size(), ' ') + "   0 QSL\r\n73 de F6KQB\r\n/EX\r\n";
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class KeptRepliesTest : public ::testing::Test {
 protected:
  KeptRepliesTest() : env_(dir_) {
    dir_.Write("ORVANE.CNF", kConfig);
    dir_.Write("ORVANE.DAT", "");
  }

  int Ask(const char* sender) {
    dir_.Write("REQ", Request(sender));
    err_.str("");
    std::ostringstream out;
    return RunResponder(env_, "REQ", out, err_);
  }

  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
  std::ostringstream err_;
};

// MAIL.IN left by another run that this user may not write (here: a
// directory at its name, which no one can append to): the reply waits in
// UNSENT.MSG, private, and the next run that can write sends it once,
// before its own.
TEST_F(KeptRepliesTest, AReplyThatCannotBeWrittenIsKeptAndSentOnceByTheNextRun) {
  ASSERT_EQ(::mkdir(dir_.File("MAIL.IN").c_str(), 0700), 0);
  EXPECT_EQ(Ask("G4XYZ"), kReplyKept);
  EXPECT_EQ(err_.str(), "orvane: cannot write the reply to G4XYZ to MAIL.IN; it is kept in UNSENT.MSG for the next run\n");
  EXPECT_EQ(dir_.Read(spool::kKeptFile), Reply("G4XYZ"));
  EXPECT_EQ(ModeOf(dir_.File(spool::kKeptFile)), 0600u);
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), "QSL report 12\r\nRequests: 1\r\nLookups: 1\r\nCards: 0\r\n");
  EXPECT_EQ(Ask("F5ABC"), kReplyKept);
  EXPECT_EQ(dir_.Read(spool::kKeptFile), Reply("G4XYZ") + Reply("F5ABC"));

  ASSERT_EQ(::rmdir(dir_.File("MAIL.IN").c_str()), 0);  // the board took it in
  EXPECT_EQ(Ask("DL1ABC"), kAnswered);
  EXPECT_EQ(err_.str(), "orvane: 2 kept replies sent\n");
  EXPECT_EQ(dir_.Read("MAIL.IN"), Reply("G4XYZ") + Reply("F5ABC") + Reply("DL1ABC"));
  EXPECT_FALSE(dir_.Exists(spool::kKeptFile));
  EXPECT_EQ(Ask("DL1ABC"), kAnswered);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(dir_.Read("MAIL.IN"), Reply("G4XYZ") + Reply("F5ABC") + Reply("DL1ABC") + Reply("DL1ABC"));
}

// When the kept file cannot be emptied, nothing of it goes out (or it
// would go out again); the run's own reply still does.
TEST_F(KeptRepliesTest, KeptRepliesGoOutOnlyTogetherWithEmptyingTheirFile) {
  dir_.Write(spool::kKeptFile, Reply("G4XYZ"));
  class CannotRemove : public platform::EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    bool RemoveFile(const std::string& name) override {
      return name != spool::kKeptFile && EnvWrapper::RemoveFile(name);
    }
  } env(&env_);
  int earlier = -1;
  EXPECT_EQ(spool::DeliverOrKeep(env, Reply("F5ABC"), &earlier), spool::Delivery::kSent);
  EXPECT_EQ(earlier, 0);
  EXPECT_EQ(dir_.Read("MAIL.IN"), Reply("F5ABC"));
  EXPECT_EQ(dir_.Read(spool::kKeptFile), Reply("G4XYZ"));
  EXPECT_EQ(spool::DeliverOrKeep(env_, "", &earlier), spool::Delivery::kSent);
  EXPECT_EQ(earlier, 1);
  EXPECT_EQ(dir_.Read("MAIL.IN"), Reply("F5ABC") + Reply("G4XYZ"));
}

// Neither MAIL.IN nor the kept file can be written: the reply is lost and
// the run says so by its status, as before.
TEST_F(KeptRepliesTest, NothingWritableFailsTheRun) {
  ASSERT_EQ(::mkdir(dir_.File("MAIL.IN").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir_.File(spool::kKeptFile).c_str(), 0700), 0);
  EXPECT_EQ(Ask("G4XYZ"), kReplyNotWritten);
  EXPECT_FALSE(dir_.Exists("QSL1226.RPT"));
}

}  // namespace
}  // namespace responder
