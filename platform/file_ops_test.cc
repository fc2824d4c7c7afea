#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/test_env.h"

namespace platform {
namespace {

using testing::Fault;

TEST(ReplaceFile, WritesNewContentAndKeepsTheMode) {
  testing::TempDir dir;
  testing::TestEnv env(dir);
  dir.Write("ORVANE.DAT", "old");
  ::chmod(dir.File("ORVANE.DAT").c_str(), 0640);
  EXPECT_TRUE(ReplaceFile(env, "orvane.dat", "new content"));
  EXPECT_EQ(dir.Read("ORVANE.DAT"), "new content");
  struct stat st;
  ASSERT_EQ(::stat(dir.File("ORVANE.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"ORVANE.DAT"});
}

TEST(ReplaceFile, AnyFailedStepKeepsTheOldFileAndLeavesNoTemporary) {
  for (Fault fault : {Fault::kOpen, Fault::kShortWrite, Fault::kNoSpace, Fault::kSync, Fault::kClose, Fault::kRename}) {
    testing::TempDir dir;
    testing::TestEnv env(dir);
    dir.Write("ORVANE.DAT", "old content");
    env.fault = fault;
    EXPECT_FALSE(ReplaceFile(env, "ORVANE.DAT", "new content that is longer"));
    EXPECT_EQ(dir.Read("ORVANE.DAT"), "old content") << static_cast<int>(fault);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"ORVANE.DAT"}) << static_cast<int>(fault);
  }
}

TEST(AppendToFile, OverwritesTrailingEofMarksAndCreatesMissingFiles) {
  testing::TempDir dir;
  testing::TestEnv env(dir);
  EXPECT_TRUE(AppendToFile(env, "MAIL.IN", "one\r\n", true));
  dir.Write("MAIL.IN", "one\r\n\x1a\x1a\x1a");
  EXPECT_TRUE(AppendToFile(env, "mail.in", "x\r\n", true));
  EXPECT_EQ(dir.Read("MAIL.IN"), "one\r\nx\r\n");
  EXPECT_TRUE(AppendToFile(env, "PRN", "\x1a", false));
  EXPECT_TRUE(AppendToFile(env, "PRN", "a", false));
  EXPECT_EQ(dir.Read("PRN"), "\x1a" "a");
}

TEST(AppendToFile, AFailedAppendLeavesTheFileAsItWas) {
  for (Fault fault : {Fault::kOpen, Fault::kShortWrite, Fault::kNoSpace, Fault::kSync}) {
    testing::TempDir dir;
    testing::TestEnv env(dir);
    dir.Write("MAIL.IN", "SP F6ABC < F1XYZ\r\nboard's own\r\n/EX\r\n\x1a\x1a");
    env.fault = fault;
    EXPECT_FALSE(AppendToFile(env, "MAIL.IN", "a reply that does not land\r\n", true));
    EXPECT_EQ(dir.Read("MAIL.IN"), "SP F6ABC < F1XYZ\r\nboard's own\r\n/EX\r\n\x1a\x1a") << static_cast<int>(fault);
  }
}

}  // namespace
}  // namespace platform
