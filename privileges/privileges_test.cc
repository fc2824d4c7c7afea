#include "privileges/privileges.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace privileges {
namespace {

// The ids and groups as the kernel sees them: real, effective, saved and
// file-system ids, and the supplementary groups.
std::string IdLines() {
  std::ifstream status("/proc/self/status");
  std::string line, lines;
  while (std::getline(status, line)) {
    if (!line.starts_with("Uid:") && !line.starts_with("Gid:") && !line.starts_with("Groups:")) continue;
    line.erase(line.find_last_not_of(' ') + 1);  // the kernel ends the group list with a blank
    lines += line + "\n";
  }
  return lines;
}

// Runs `step` in a child process that starts as root with supplementary
// groups, as a board or a sysop's shell would; what the child then sees of
// itself, or "failed: REASON".
std::string InChild(const std::function<bool(std::string*)>& step) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const gid_t groups[] = {0, 4, 27, 100};
    std::string text, error;
    if (::setgroups(4, groups) != 0) {
      text = "failed: setgroups";
    } else if (!step(&error)) {
      text = "failed: " + error;
    } else {
      text = IdLines();
      if (::setuid(0) == 0 || ::seteuid(0) == 0 || ::setgid(0) == 0 || ::setegid(0) == 0) text += "root again\n";
    }
    [[maybe_unused]] ssize_t ignored = ::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status;
  ::waitpid(pid, &status, 0);
  return text;
}

class AsRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      if (std::getenv("CI")) FAIL() << "the privilege tests need root";
      GTEST_SKIP() << "needs root";
    }
    nobody_ = ::getpwnam("nobody");
    ASSERT_NE(nobody_, nullptr);
    char dir[] = "/tmp/privileges-test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }

  // Every id the board side's user, and no group but its own.
  std::string NobodyLines() const {
    const std::string uid = std::to_string(nobody_->pw_uid), gid = std::to_string(nobody_->pw_gid);
    return "Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\n" + "Gid:\t" + gid + "\t" + gid + "\t" + gid +
           "\t" + gid + "\n" + "Groups:\t\n";
  }

  struct passwd* nobody_ = nullptr;
  std::string dir_;
};

TEST_F(AsRootTest, DropToUserLeavesNoIdAndNoGroupOfRoot) {
  EXPECT_EQ(InChild([](std::string* error) { return DropToUser("nobody", error); }), NobodyLines());
  EXPECT_EQ(InChild([](std::string* error) { return DropToUser("no-such-user-qsl", error); }),
            "failed: no user no-such-user-qsl to run as");
}

// A process that keeps its capabilities across the change of user
// (SECBIT_NO_SETUID_FIXUP, set by whoever started it) could become root
// again: the drop says so and fails instead of running on as `nobody` in
// name only.
TEST_F(AsRootTest, DropToUserFailsWhereRootStaysWithinReach) {
  auto keep_capabilities_then_drop = [](std::string* error) {
    if (::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0) {
      *error = "prctl";
      return false;
    }
    return DropToUser("nobody", error);
  };
  EXPECT_EQ(InChild(keep_capabilities_then_drop), "failed: still root after becoming nobody");
}

TEST_F(AsRootTest, BecomeOwnerOfTakesTheDirectorysOwner) {
  const std::string dir = dir_;
  auto become = [&dir](std::string* error) { return BecomeOwnerOf(dir, error); };
  ASSERT_EQ(::chown(dir_.c_str(), nobody_->pw_uid, nobody_->pw_gid), 0);
  EXPECT_EQ(InChild(become), NobodyLines());

  // An owner that is no user: nobody to become.
  uid_t unknown = 54321;
  while (::getpwuid(unknown) != nullptr) ++unknown;
  ASSERT_EQ(::chown(dir_.c_str(), unknown, unknown), 0);
  EXPECT_EQ(InChild(become), "failed: the owner of " + dir + " (uid " + std::to_string(unknown) + ") is no user");

  // Root's own directory: root stays root there.
  ASSERT_EQ(::chown(dir_.c_str(), 0, 0), 0);
  EXPECT_EQ(InChild(become).substr(0, 13), "Uid:\t0\t0\t0\t0\n");
}

TEST(CloseInheritedDescriptors, ClosesAllButTheStandardThree) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open("/dev/null", O_RDONLY);
    if (::dup2(fd, 3) < 0 || ::dup2(fd, 4) < 0 || ::dup2(fd, 200) < 0) ::_exit(2);
    CloseInheritedDescriptors();
    bool closed = ::fcntl(3, F_GETFD) < 0 && ::fcntl(4, F_GETFD) < 0 && ::fcntl(200, F_GETFD) < 0;
    bool standard = ::fcntl(0, F_GETFD) >= 0 && ::fcntl(1, F_GETFD) >= 0 && ::fcntl(2, F_GETFD) >= 0;
    ::_exit(closed && standard ? 0 : 1);
  }
  int status;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace privileges
