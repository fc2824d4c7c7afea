/*
 * Runs a PrnPipe against real named pipes in a temporary directory, with a thread as the writer
 * while the test's own thread waits in NextListing. The cases cover how listings are told apart,
 * what Open refuses and what happens when another pipe takes the name.
 */
#include "printing/prn_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
