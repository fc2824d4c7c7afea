/*
 * Runs ReadFileUpTo, ReadProblem and TextReader against real files, pipes and links in a temporary
 * directory. The fixture's Read passes the test environment and one shared buffer, so each outcome
 * can be checked together with the bytes left behind. The cases run from ordinary files at the
 * bound to names that would block or never end if read plainly.
 */
#include "platform/bounded_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/test_env.h"
#include "platform/text_reader.h"

namespace platform {
namespace {

class BoundedReadTest : public ::testing::Test {
 protected:
  ReadOutcome Read(const std::string& name, size_t max_bytes) { return ReadFileUpTo(env_, name, max_bytes, &bytes_); }

  // Declared before env_, which is built from it: members are initialized in this order.
  testing::TempDir dir_;
  testing::TestEnv env_{dir_};
  // Starts non-empty so that a read that forgets to clear it shows up.
  std::string bytes_ = "stale";
};

TEST_F(BoundedReadTest, AFileUpToTheBoundIsReadWholeAndOneByteMoreIsTooLarge) {
  dir_.Write("F.TXT", "0123456789");
  // The lower-case spelling finds F.TXT because names match without regard to case.
  EXPECT_EQ(Read("f.txt", 10), ReadOutcome::kRead);
  EXPECT_EQ(bytes_, "0123456789");
  // With a bound of 9, ten bytes are kept, which ends the loop, and the result is cut back to
  // nine.
  EXPECT_EQ(Read("F.TXT", 9), ReadOutcome::kTooLarge);
  EXPECT_EQ(bytes_, "012345678");
  dir_.Write("EMPTY", "");
  EXPECT_EQ(Read("EMPTY", 0), ReadOutcome::kRead);
  EXPECT_EQ(bytes_, "");
}

TEST_F(BoundedReadTest, MissingAndNotRegularFilesAreNamedSoAndReadNothing) {
  EXPECT_EQ(Read("NONE", 100), ReadOutcome::kMissing);
  EXPECT_EQ(bytes_, "");
  // A named pipe nobody writes to is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(dir_.File("PIPE").c_str(), 0644), 0);
  EXPECT_EQ(Read("PIPE", 100), ReadOutcome::kUnreadable);
  // The link leads to a device, so the name exists but cannot be opened: unreadable, not missing.
  ASSERT_EQ(::symlink("/dev/zero", dir_.File("ZERO").c_str()), 0);
  EXPECT_EQ(Read("ZERO", 100), ReadOutcome::kUnreadable);
  EXPECT_EQ(bytes_, "");
}

TEST_F(BoundedReadTest, ASparseTerabyteAndAnEndlessProcFileCostOnlyTheBound) {
  dir_.Write("SPARSE", "");
  // Extending by truncate writes no data, so the terabyte takes up almost no disk space.
  ASSERT_EQ(::truncate(dir_.File("SPARSE").c_str(), int64_t{1} << 40), 0);
  EXPECT_EQ(Read("SPARSE", 4096), ReadOutcome::kTooLarge);
  EXPECT_EQ(bytes_, std::string(4096, '\0'));
  // Reports a size of 0, and yields eight bytes for every page of memory.
  ASSERT_EQ(::symlink("/proc/self/pagemap", dir_.File("PAGEMAP").c_str()), 0);
  EXPECT_EQ(Read("PAGEMAP", 4096), ReadOutcome::kTooLarge);
  // Only the length is checked, since the content differs from run to run.
  EXPECT_EQ(bytes_.size(), 4096u);
}

TEST_F(BoundedReadTest, TheProblemIsOneLineNamingTheFile) {
  EXPECT_EQ(ReadProblem(ReadOutcome::kRead, "the file X", 10), "");
  EXPECT_EQ(ReadProblem(ReadOutcome::kMissing, "the file X", 10), "the file X does not exist");
  EXPECT_EQ(ReadProblem(ReadOutcome::kUnreadable, "the file X", 10),
            "cannot read the file X (not a regular file, or not readable)");
  EXPECT_EQ(ReadProblem(ReadOutcome::kTooLarge, "the file X", 10), "the file X is larger than 10 bytes");
}

TEST_F(BoundedReadTest, ATextReaderReadsTheLinesWithinItsBoundAndSaysWhenThereWasMore) {
  dir_.Write("T.TXT", "one\r\ntwo\r\nthree\r\n");
  TextReader whole(env_, "T.TXT");
  EXPECT_EQ(whole.Outcome(), ReadOutcome::kRead);
  // Seven bytes cover "one", its line ending and "tw", so the second line comes back cut short.
  TextReader cut(env_, "T.TXT", 7);
  EXPECT_EQ(cut.Outcome(), ReadOutcome::kTooLarge);
  EXPECT_EQ(cut.ReadLine(), "one");
  EXPECT_EQ(cut.ReadLine(), "tw");
  EXPECT_TRUE(cut.AtEnd());
  // One line of a terabyte of zeros, by default a mebibyte of it.
  dir_.Write("SPARSE", "");
  ASSERT_EQ(::truncate(dir_.File("SPARSE").c_str(), int64_t{1} << 40), 0);
  TextReader sparse(env_, "SPARSE");
  EXPECT_EQ(sparse.Outcome(), ReadOutcome::kTooLarge);
  // Zeros hold no line ending, so everything within the limit is a single line.
  EXPECT_EQ(sparse.ReadLine().size(), kTextFileLimit);
  EXPECT_EQ(TextReader(env_, "NONE").Outcome(), ReadOutcome::kMissing);
}

}  // namespace
}  // namespace platform
