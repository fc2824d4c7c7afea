/*
 * Checks that reading the database leaves the directory as it was and stops at the table's size,
 * and that the lookup in memory agrees with the one on disk. The fixture gives each test its own
 * temporary directory and an environment over it; Read puts its results in bytes_ and problem_,
 * which the tests then inspect.
 */
#include "scheduled/database_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/entry.h"
#include "database/search.h"
#include "platform/testing/test_env.h"

namespace scheduled {
namespace {

// Lays the entries end to end with nothing between them, as CountIn expects to find them.
std::string Entries(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const std::string& text : texts) bytes += std::string(database::EntryFromText(text).Text());
  return bytes;
}

class DatabaseFileTest : public ::testing::Test {
 protected:
  bool Read(const std::string& name) { return ReadDatabase(env_, name, &bytes_, &problem_); }

  // dir_ must stay declared before env_, which is built from it.
  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_{dir_};
  // Starts with text in it, so that the first failed read shows that the bytes are really cleared.
  std::string bytes_ = "unchanged", problem_;
};

TEST_F(DatabaseFileTest, ReadsWithoutCreatingOrChanging) {
  EXPECT_FALSE(Read("ORVANE.DAT"));
  EXPECT_EQ(bytes_, "");
  EXPECT_EQ(problem_, "cannot read the database ORVANE.DAT");
  EXPECT_FALSE(Read(""));
  EXPECT_TRUE(dir_.List().empty());

  // Two entries and two stray bytes: the read must hand over the odd length as it is, neither cut
  // nor padded.
  const std::string odd = Entries({"W1AW;11", "DL1ABC;3"}) + "XY";
  dir_.Write("orvane.dat", odd);
  ASSERT_TRUE(Read("ORVANE.DAT"));
  EXPECT_EQ(bytes_, odd);
  EXPECT_EQ(dir_.Read("orvane.dat"), odd);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"orvane.dat"});
}

TEST_F(DatabaseFileTest, AsMuchAsTheTableHoldsAndNotAByteMore) {
  // Exactly 32500 entries of 13 bytes, 422500 in all, is the largest size accepted; the one "X"
  // added below tips it over.
  const std::string full(kMaxDatabaseBytes, ' ');
  dir_.Write("ORVANE.DAT", full);
  ASSERT_TRUE(Read("ORVANE.DAT"));
  EXPECT_EQ(bytes_.size(), size_t{32500} * 13);

  const std::string too_large = "the database ORVANE.DAT holds more than 32500 entries (422500 bytes)";
  dir_.Write("ORVANE.DAT", full + "X");
  EXPECT_FALSE(Read("ORVANE.DAT"));
  EXPECT_EQ(problem_, too_large);
  EXPECT_EQ(bytes_, "");
  // A terabyte that costs its maker no disk, and a /proc file that says it
  // is empty and never ends.
  ASSERT_EQ(::truncate(dir_.File("ORVANE.DAT").c_str(), int64_t{1} << 40), 0);
  EXPECT_FALSE(Read("ORVANE.DAT"));
  EXPECT_EQ(problem_, too_large);
  ASSERT_EQ(::symlink("/proc/self/pagemap", dir_.File("PAGEMAP.DAT").c_str()), 0);
  EXPECT_FALSE(Read("PAGEMAP.DAT"));
  EXPECT_EQ(problem_, "the database PAGEMAP.DAT holds more than 32500 entries (422500 bytes)");
  // A named pipe is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(dir_.File("PIPE.DAT").c_str(), 0666), 0);
  EXPECT_FALSE(Read("PIPE.DAT"));
  EXPECT_EQ(problem_, "cannot read the database PIPE.DAT");
}

TEST_F(DatabaseFileTest, CountInFindsWhatTheLookupOnDiskFinds) {
  // Sorted, out of order, with a long callsign and bytes after the last
  // whole entry: the same steps find or miss the same entries.
  const std::vector<std::string> databases = {
      Entries({"DL1ABC;3", "F5ABC;2", "G4XYZ;5", "K1A;0", "M0AAA;4", "W1AW;7"}),
      Entries({"W1AW;7", "DL1ABC;3", "M0AAA;4", "F5ABC;2", "G4XYZ;5"}) + "K1",
      Entries({"ABCDEFGHIJKL;", "F5ABC;-2", "F5ABC/P;9"}),
      "",
  };
  // Besides the callsigns stored, "A" and "ZZ9ZZZ" come before and after every entry in ASCII
  // order, and "ABCDEFGHIJKL" fills its entry up to the separator.
  const std::vector<std::string> calls = {"DL1ABC", "F5ABC", "G4XYZ", "K1A", "M0AAA", "W1AW",
                                          "F5ABC/P", "ABCDEFGHIJKL", "A", "ZZ9ZZZ", "f5abc"};
  for (const std::string& db : databases) {
    dir_.Write("ORVANE.DAT", db);
    for (const std::string& call : calls) {
      EXPECT_EQ(CountIn(db, call), database::LookupCount(env_, "ORVANE.DAT", call).count) << call << " in " << db;
    }
  }
  // The loop only compares the two lookups, and would pass if both always gave 0; this fixes one
  // real count.
  EXPECT_EQ(CountIn(databases[0], "W1AW"), 7);
}

}  // namespace
}  // namespace scheduled
