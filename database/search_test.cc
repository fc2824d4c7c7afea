/*
 * Drives the bisection over small tables, pinning both the result and the exact order of probes,
 * then tries LookupCount on real files in a temporary directory. The parameterized test runs each
 * case through Bisect, FindEntry and LookupCount and expects the same position from all three.
 * Later tests cover trailing bytes, missing and read-only files, and symbolic links. CountingEnv
 * wraps the environment to count the disk reads of lookups in a file of 32500 entries.
 */
#include "database/search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testing/test_env.h"

namespace database {
namespace {

// Joins the entries without separators, as LookupCount expects entry i at byte 13 * (i - 1).
std::string FileOf(const std::vector<QslEntry>& table) {
  std::string bytes;
  for (const QslEntry& e : table) bytes.append(e.Text());
  return bytes;
}

// Every search runs in memory and on disk; both must agree.
struct SearchCase {
  std::vector<const char*> table;
  const char* callsign;
  int32_t result;
  // The indexes in the order Bisect asks for them, repeats included, so a changed step shows up
  // even when the result stays the same.
  std::vector<int32_t> probes;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.callsign << " in " << c.table.size() << " entries"; }

class BisectionTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(BisectionTest, FindsAndMissesAsTheStepsDo) {
  const SearchCase& c = GetParam();
  std::vector<QslEntry> table;
  // Counts run 1, 2, 3 along with the position, so the count found on disk tells which entry was
  // hit and cannot pass for the 0 of a miss.
  int16_t count = 1;
  for (const char* call : c.table) table.push_back(MakeEntry(call, count++));

  std::vector<int32_t> probes;
  int32_t result = Bisect(static_cast<int32_t>(table.size()), EntryKey(c.callsign), [&](int32_t i, QslEntry& e) {
    probes.push_back(i);
    e = table[i - 1];
    return true;
  });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(probes, c.probes);
  EXPECT_EQ(FindEntry(table.data(), static_cast<int32_t>(table.size()), c.callsign), c.result);

  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  dir.Write("ORVANE.DAT", FileOf(table));
  LookupResult lookup = LookupCount(env, "ORVANE.DAT", c.callsign);
  EXPECT_EQ(lookup.position, c.result);
  EXPECT_EQ(lookup.count, c.result > 0 ? CountOfEntry(table[c.result - 1]) : 0);
}

// EA3X shows the steps of a miss: entry 1 is below the key and the midpoint stays at 1, so the one
// retry goes to 2; that is above the key, the midpoint falls back to 1, and with the retry spent
// the result is -1. The search for 0 ends at entry 1 without a retry, because there is no lower
// index to try.
INSTANTIATE_TEST_SUITE_P(
    Cases, BisectionTest,
    ::testing::Values(
        SearchCase{{}, "F6ABC", 0, {}},
        SearchCase{{"F6ABC"}, "F6ABC", 1, {1}},
        SearchCase{{"F6ABC"}, "DL1A", -1, {1}},
        SearchCase{{"F6ABC"}, "G4XYZ", -1, {1}},
        SearchCase{{"DL1A", "F6ABC"}, "F6ABC", 2, {1, 2}},  // the one retry reaches the top
        SearchCase{{"DL1A", "F6ABC"}, "EA3X", -1, {1, 2, 1}},
        SearchCase{{"A", "B", "C", "D", "E"}, "Z", -5, {3, 4, 5}},
        SearchCase{{"A", "B", "C", "D", "E"}, "0", -1, {3, 2, 1}},
        SearchCase{{"AAAA", "AAAAB"}, "AAAA", 1, {1}},
        SearchCase{{"AAAA", "AAAAB"}, "AAAAB", 2, {1, 2}},
        SearchCase{{"AAAA1", "AAAAB"}, "AAAA", -1, {1, 2, 1}},
        // Out of order: B lies where the bisection never looks for it.
        SearchCase{{"B", "A", "C"}, "B", -2, {2, 3, 2}},
        SearchCase{{"B", "A", "C"}, "A", 2, {2}},
        SearchCase{{"A", "B", "C", "D", "E", "F", "G", "H"}, "H", 8, {4, 6, 7, 8}},
        SearchCase{{"A", "B", "C", "D", "E", "F", "G", "H"}, "A", 1, {4, 2, 1}}));

// The number of entries comes from a whole division, 31 / 13 = 2, so the five bytes of the tail
// are never probed.
TEST(LookupCount, ReadsTheCountAfterTheKeyAndIgnoresTrailingBytes) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  dir.Write("ORVANE.DAT", "ABCDEFGHIJ;12X;-2         tail!");  // 31 bytes: two entries
  EXPECT_EQ(LookupCount(env, "ORVANE.DAT", "ABCDEFGHIJ").count, 12);
  LookupResult x = LookupCount(env, "ORVANE.DAT", "X");
  EXPECT_EQ(x.position, 2);
  EXPECT_EQ(x.count, -2);
  // Here the key with its semicolon fills all 13 bytes, which leaves nothing to parse, so the
  // count is 0.
  dir.Write("ORVANE.DAT", "ABCDEFGHIJKL;");
  LookupResult twelve = LookupCount(env, "ORVANE.DAT", "ABCDEFGHIJKL");
  EXPECT_EQ(twelve.position, 1);
  EXPECT_EQ(twelve.count, 0);
}

TEST(LookupCount, MissingFileIsCreatedEmptyAndReadOnlyFileIsSearched) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  LookupResult missing = LookupCount(env, "orvane.dat", "F6ABC");
  EXPECT_EQ(missing.position, 0);
  EXPECT_TRUE(dir.Exists("orvane.dat"));
  EXPECT_EQ(dir.Read("orvane.dat"), "");

  dir.Write("QSL.DAT", MakeEntry("F6ABC", 7).Text());
  ::chmod(dir.File("QSL.DAT").c_str(), 0444);
  // Mode 0444 gives no right to write, and a lookup that opens for reading needs none.
  EXPECT_EQ(LookupCount(env, "qsl.dat", "F6ABC").count, 7);  // found whatever the case
}

// The board's responder looks up in a database that the operators keep: a
// link of theirs to nothing must not make it create a file where the link
// points (such as the board's import lock). A link to a file is read.
TEST(LookupCount, ALinkToNothingCreatesNoFileWhereItPoints) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  // MAIL.lck does not exist yet, so the link points to nothing until the write further down gives
  // it a target of one entry.
  ASSERT_EQ(::symlink(dir.File("MAIL.lck").c_str(), dir.File("ORVANE.DAT").c_str()), 0);
  LookupResult lookup = LookupCount(env, "ORVANE.DAT", "F6ABC");
  EXPECT_EQ(lookup.position, 0);
  EXPECT_FALSE(dir.Exists("MAIL.lck"));

  dir.Write("MAIL.lck", MakeEntry("F6ABC", 7).Text());
  EXPECT_EQ(LookupCount(env, "ORVANE.DAT", "F6ABC").count, 7);
}

}  // namespace
}  // namespace database

namespace database {
namespace {

// Counts the entries read from disk.
class CountingEnv : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  class File : public platform::ByteFile {
   public:
    File(std::unique_ptr<platform::ByteFile> file, int& reads) : file_(std::move(file)), reads_(reads) {}
    int64_t Size() override { return file_->Size(); }
    bool ReadAt(int64_t offset, char* buffer, size_t n) override {
      // Counted before the read is passed on, so a failed read counts too.
      ++reads_;
      return file_->ReadAt(offset, buffer, n);
    }
    bool WriteAt(int64_t offset, const char* data, size_t n) override { return file_->WriteAt(offset, data, n); }
    bool Truncate(int64_t size) override { return file_->Truncate(size); }
    bool Sync() override { return file_->Sync(); }
    bool Writable() const override { return file_->Writable(); }

   private:
    std::unique_ptr<platform::ByteFile> file_;
    // Refers to the counter in CountingEnv, which must therefore outlive the files it opens.
    int& reads_;
  };
  std::unique_ptr<platform::ByteFile> OpenBytesForReading(const std::string& name, platform::OpenError* e) override {
    auto file = EnvWrapper::OpenBytesForReading(name, e);
    // A failed open stays null, which LookupCount tests before it uses the file.
    return file ? std::make_unique<File>(std::move(file), reads) : nullptr;
  }
  int reads = 0;
};

TEST(LookupCount, ReadsEachProbedEntryOnceAtMostSixteenInAFullFile) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  std::string bytes;
  std::vector<std::string> calls;
  for (int i = 0; i < 32500; ++i) {
    // The callsigns run from K100000 to K164998, all of one length, so their number order is
    // already the file order and no sort is needed.
    calls.push_back("K" + std::to_string(100000 + 2 * i));  // gaps between them for the misses
    bytes.append(MakeEntry(calls.back(), static_cast<int16_t>(i % 50)).Text());
  }
  dir.Write("ORVANE.DAT", bytes);
  CountingEnv counting(&env);
  int most = 0;
  for (int i = 0; i < 32500; i += 7) {
    // A hit and a miss for each step: K100000 is in the file, while K100001 falls between it and
    // K100002.
    for (const std::string& call : {calls[i], "K" + std::to_string(100001 + 2 * i)}) {
      counting.reads = 0;
      LookupResult lookup = LookupCount(counting, "ORVANE.DAT", call);
      bool hit = call == calls[i];
      ASSERT_EQ(lookup.position > 0, hit) << call;
      if (hit) {
        ASSERT_EQ(lookup.count, i % 50) << call;
      }
      most = std::max(most, counting.reads);
    }
  }
  // 32500 is below 2 to the 15th, so halving takes about 15 probes, and the retry can add one.
  EXPECT_LE(most, 16);
}

}  // namespace
}  // namespace database
