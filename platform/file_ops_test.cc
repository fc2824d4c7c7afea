#include "platform/file_ops.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

// The mode is the new file's own before it has a name others rely on: set
// on the open file, never by name in a directory others may write.
TEST(ReplaceFile, TheTemporaryFileHasTheOldModeFromTheStart) {
  testing::TempDir dir;
  testing::TestEnv env(dir);
  dir.Write("ORVANE.DAT", "old");
  ::chmod(dir.File("ORVANE.DAT").c_str(), 0640);
  std::string temp_path;
  std::unique_ptr<WritableFile> file = env.NewTempFileBeside("ORVANE.DAT", &temp_path);
  ASSERT_TRUE(file);
  struct stat st;
  ASSERT_EQ(::lstat(temp_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(temp_path.starts_with(dir.File(".ORVANE.DAT.")));
  ASSERT_TRUE(file->Append("new") && file->Close());
  // Renamed, the mode is not set again by name.
  ASSERT_EQ(::chmod(temp_path.c_str(), 0600), 0);
  ASSERT_TRUE(env.RenameOver(temp_path, "ORVANE.DAT"));
  ASSERT_EQ(::stat(dir.File("ORVANE.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(dir.Read("ORVANE.DAT"), "new");
}

// The board reads the database through the group: a rewrite that gave the
// new file the writer's own group would lock the board out.
TEST(ReplaceFile, KeepsTheGroupAndOwnerOfTheOldFile) {
  testing::TempDir dir;
  testing::TestEnv env(dir);
  dir.Write("ORVANE.DAT", "old");
  const std::string file = dir.File("ORVANE.DAT");
  uid_t owner = ::geteuid();
  gid_t group = 0;
  if (owner == 0) {
    // Some other user and a group that is not root's.
    const passwd* nobody = ::getpwnam("nobody");
    const struct group* daemon_group = ::getgrnam("daemon");
    owner = nobody ? nobody->pw_uid : 65534;
    group = daemon_group ? daemon_group->gr_gid : 1;
  } else {
    // A user may give a file any group of their own but the one it has.
    gid_t groups[64];
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n && group == 0; ++i) {
      if (groups[i] != ::getegid()) group = groups[i];
    }
    if (group == 0) {
      if (std::getenv("CI")) FAIL() << "needs root or a second group";
      GTEST_SKIP() << "needs root or a second group";
    }
  }
  ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFile(env, "ORVANE.DAT", "new"));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Read("ORVANE.DAT"), "new");
}

// A database shared through a symbolic link: the rewrite replaces the file
// the link points to, beside it, and the link stays.
TEST(ReplaceFile, ThroughASymbolicLinkReplacesTheTargetAndKeepsTheLink) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, target ("@" is the directory)
    std::string target;  // where the content must land
  } cases[] = {
      {"relative", {{"ORVANE.DAT", "shared/ORVANE.DAT"}}, "shared/ORVANE.DAT"},
      {"absolute", {{"ORVANE.DAT", "@/shared/ORVANE.DAT"}}, "shared/ORVANE.DAT"},
      {"chain, relative to each link",
       {{"ORVANE.DAT", "shared/hop"}, {"shared/hop", "../real/orvane.dat"}},
       "real/orvane.dat"},
      {"to a file not made yet", {{"ORVANE.DAT", "shared/NEW.DAT"}}, "shared/NEW.DAT"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::TestEnv env(dir);
    std::filesystem::create_directory(dir.File("shared"));
    std::filesystem::create_directory(dir.File("real"));
    if (c.target != "shared/NEW.DAT") dir.Write(c.target, "old");
    for (auto [link, target] : c.links) {
      if (target[0] == '@') target = dir.path() + target.substr(1);
      std::filesystem::create_symlink(target, dir.File(link));
    }
    EXPECT_TRUE(ReplaceFile(env, "orvane.dat", "new content")) << c.what;
    EXPECT_EQ(dir.Read(c.target), "new content") << c.what;
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.File(link))) << c.what << ": " << link;
    }
    for (const char* sub : {".", "shared", "real"}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir.File(sub))) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << c.what << ": left " << entry.path();
      }
    }
  }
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

TEST(AppendToPrivateFile, OverwritesTrailingEofMarksAndCreatesMissingFiles) {
  testing::TempDir dir;
  testing::TestEnv env(dir);
  EXPECT_TRUE(AppendToPrivateFile(env, "MAIL.IN", "one\r\n", true));
  dir.Write("MAIL.IN", "one\r\n\x1a\x1a\x1a");
  EXPECT_TRUE(AppendToPrivateFile(env, "mail.in", "x\r\n", true));
  EXPECT_EQ(dir.Read("MAIL.IN"), "one\r\nx\r\n");
  EXPECT_TRUE(AppendToPrivateFile(env, "PRN", "\x1a", false));
  EXPECT_TRUE(AppendToPrivateFile(env, "PRN", "a", false));
  EXPECT_EQ(dir.Read("PRN"), "\x1a" "a");
}

TEST(AppendToPrivateFile, AFailedAppendLeavesTheFileAsItWas) {
  for (Fault fault : {Fault::kOpen, Fault::kShortWrite, Fault::kNoSpace, Fault::kSync}) {
    testing::TempDir dir;
    testing::TestEnv env(dir);
    dir.Write("MAIL.IN", "SP F6ABC < F1XYZ\r\nboard's own\r\n/EX\r\n\x1a\x1a");
    env.fault = fault;
    EXPECT_FALSE(AppendToPrivateFile(env, "MAIL.IN", "a reply that does not land\r\n", true));
    EXPECT_EQ(dir.Read("MAIL.IN"), "SP F6ABC < F1XYZ\r\nboard's own\r\n/EX\r\n\x1a\x1a") << static_cast<int>(fault);
  }
}

}  // namespace
}  // namespace platform
