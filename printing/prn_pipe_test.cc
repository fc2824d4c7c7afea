#include "printing/prn_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/testing/test_env.h"

namespace printing {
namespace {

// A writer as kastryn is one: PRN opened once, written in runs, closed.
void WriteListing(const std::string& path, const std::vector<std::string>& runs) {
  // This open would wait for a reader, but the PrnPipe already holds the read end.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const std::string& run : runs) {
    ASSERT_EQ(::write(fd, run.data(), run.size()), static_cast<ssize_t>(run.size()));
    // The pause lets the reader empty the pipe while the writer still has it open, which must not
    // end the listing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd);
}

TEST(PrnPipe, EachWriterFromItsOpenToItsCloseIsOneListing) {
  platform::testing::TempDir dir;
  const std::string prn = dir.File("PRN");
  PrnPipe pipe;
  std::string error;
  ASSERT_TRUE(pipe.Open(prn, &error)) << error;
  struct stat st;
  ASSERT_EQ(::lstat(prn.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // Open sets the mode with fchmod after making the pipe, so the umask takes nothing from it.
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  struct Case {
    std::vector<std::string> runs;
    std::string listing;
  } cases[] = {
      {{"page 1\r\n", "\f", "page 2\r\n\f"}, "page 1\r\n\fpage 2\r\n\f"},
      {{}, ""},  // opened and closed, nothing sent
      {{"second\r\n\f"}, "second\r\n\f"},
  };
  std::string listing;
  for (const Case& c : cases) {
    std::thread writer([&] { WriteListing(prn, c.runs); });
    ASSERT_TRUE(pipe.NextListing(&listing, 1000, &error)) << error;
    EXPECT_EQ(listing, c.listing);
    // Each writer is finished before the next starts, or two could run together into one listing.
    writer.join();
  }

  // A listing beyond the bound is refused, not held in memory.
  std::thread long_writer([&] { WriteListing(prn, {std::string(600, 'x'), std::string(600, 'x')}); });
  // The first 600 bytes fit, the next 600 would make 1200; a single read of all 1200 is refused as
  // well.
  EXPECT_FALSE(pipe.NextListing(&listing, 1000, &error));
  EXPECT_NE(error.find("more than 1000 bytes"), std::string::npos);
  long_writer.join();
}

// A file or a device kept at PRN stays as kastryn writes it, and a link is
// never followed.
TEST(PrnPipe, AnythingButANamedPipeAtPrnIsLeftAlone) {
  for (const char* what : {"file", "link", "link to nothing", "directory"}) {
    SCOPED_TRACE(what);
    platform::testing::TempDir dir;
    const std::string prn = dir.File("PRN");
    const std::string kind = what;
    int made = 0;
    if (kind == "file") dir.Write("PRN", "listing kept\r\n");
    if (kind.starts_with("link")) {
      if (kind == "link") {
        // The link leads to a real pipe, so only the refusal to follow links can make Open fail.
        ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
      }
      made = ::symlink(dir.File("pipe").c_str(), prn.c_str());
    }
    if (kind == "directory") made = ::mkdir(prn.c_str(), 0700);
    ASSERT_EQ(made, 0);
    PrnPipe pipe;
    std::string error;
    EXPECT_FALSE(pipe.Open(prn, &error));
    EXPECT_NE(error, "");
    if (kind == "file") {
      EXPECT_EQ(dir.Read("PRN"), "listing kept\r\n");
    }
    // With the dangling link, Open must not make a pipe at the link's target.
    EXPECT_EQ(dir.Exists("pipe"), kind == "link");
  }
}

// Whether a process of `uid` with only the group `gid` may open `path` for
// writing (without waiting for a reader).
bool MayWriteAs(const std::string& path, uid_t uid, gid_t gid) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) _exit(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// What kastryn writes to PRN is printed as this operator's job: a pipe
// found there is read only when nobody else can have written to it, and
// the one made here keeps everyone outside the station's group out.
TEST(PrnPipe, OnlyAPipeNobodyElseCanWriteIsRead) {
  const bool root = ::geteuid() == 0;
  const gid_t station = 100, other = 65534;
  struct Case {
    const char* what;
    mode_t mode;
    uid_t uid;  // -1: this user's
    gid_t gid;  // -1: the directory's
    const char* refused;  // nullptr: read
  };
  const uid_t self = static_cast<uid_t>(-1);
  const gid_t dirs = static_cast<gid_t>(-1);
  std::vector<Case> cases = {
      {"own, 0660, the directory's group", 0660, self, dirs, nullptr},
      {"own, 0666", 0666, self, dirs, "a named pipe of mode 0666: kastryn-print reads only a pipe it makes"},
      {"own, 0600", 0600, self, dirs, "a named pipe of mode 0600: "},
      {"own, 0662", 0662, self, dirs, "a named pipe of mode 0662: "},
  };
  if (root) {
    cases.push_back({"own, another group", 0660, self, other, "a named pipe of the group "});
    cases.push_back({"nobody's, 0660, the directory's group", 0660, 65534, dirs, "a named pipe of nobody's: "});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::TempDir dir;
    if (root) {
      ASSERT_EQ(::chown(dir.path().c_str(), 0, station), 0);
    }
    const std::string prn = dir.File("PRN");
    ASSERT_EQ(::mkfifo(prn.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(prn.c_str(), c.mode), 0);
    if (root) {
      ASSERT_EQ(::chown(prn.c_str(), c.uid, c.gid == dirs ? station : c.gid), 0);
    }
    PrnPipe pipe;
    std::string error;
    EXPECT_EQ(pipe.Open(prn, &error), c.refused == nullptr) << error;
    if (c.refused) {
      EXPECT_EQ(error.rfind(prn + " is " + c.refused, 0), 0u) << error;
      EXPECT_NE(error.find("remove " + prn), std::string::npos) << error;
    }
    EXPECT_EQ(ModeOf(prn), c.mode);  // left as it was found
  }

  // Made here: mode 0660 and the directory's group, set on the pipe even
  // where the directory does not hand its group down.
  platform::testing::TempDir dir;
  const std::string prn = dir.File("PRN");
  if (root) {
    ASSERT_EQ(::chown(dir.path().c_str(), 0, station), 0);
  }
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  PrnPipe pipe;
  std::string error;
  ASSERT_TRUE(pipe.Open(prn, &error)) << error;
  struct stat st;
  ASSERT_EQ(::lstat(prn.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  struct stat directory;
  ASSERT_EQ(::stat(dir.path().c_str(), &directory), 0);
  EXPECT_EQ(st.st_gid, directory.st_gid);
  if (root) {
    EXPECT_TRUE(MayWriteAs(prn, 65534, station));  // another operator
    EXPECT_FALSE(MayWriteAs(prn, 65534, other));   // a user outside the group
  }
  // Found again by the next start, as it was made.
  PrnPipe again;
  EXPECT_TRUE(again.Open(prn, &error)) << error;
}

TEST(PrnPipe, APipeReplacedMeanwhileEndsTheRun) {
  platform::testing::TempDir dir;
  const std::string prn = dir.File("PRN");
  PrnPipe pipe;
  std::string error;
  ASSERT_TRUE(pipe.Open(prn, &error)) << error;
  std::thread writer([&] {
    int fd = ::open(prn.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(prn.c_str()), 0);
    // The old pipe is still open at both ends, so its inode number cannot be given to the new one,
    // and the reader can tell them apart.
    ASSERT_EQ(::mkfifo(prn.c_str(), 0600), 0);  // another's pipe at the name
    ASSERT_EQ(::write(fd, "x\f", 2), 2);
    ::close(fd);
  });
  std::string listing;
  ASSERT_TRUE(pipe.NextListing(&listing, 1000, &error)) << error;
  EXPECT_EQ(listing, "x\f");  // read whole before the replacement was seen
  writer.join();
  // The reason was kept by the call before, so this one fails at once, without waiting for a
  // writer.
  EXPECT_FALSE(pipe.NextListing(&listing, 1000, &error));
  EXPECT_NE(error.find("was replaced"), std::string::npos);
}

}  // namespace
}  // namespace printing
