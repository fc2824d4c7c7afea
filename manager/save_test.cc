#include <gtest/gtest.h>

#include <filesystem>

#include "database/search.h"
#include "manager/testing/station.h"

namespace manager {
namespace {

using console::keys::kEsc;
using platform::testing::Fault;
using testing::Entries;
using testing::Station;

TEST(SortTableTest, FileOrder) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {Entries({"C;1", "A;1", "B;1"}), Entries({"A;1", "B;1", "C;1"})},
      {Entries({"AAAAB;1", "AAAA;1", "AAAA1;1"}), Entries({"AAAA1;1", "AAAA;1", "AAAAB;1"})},
      {Entries({"\xe9" "A;1", "ZZ;1", "A;2", "A;10"}), Entries({"A;10", "A;2", "ZZ;1", "\xe9" "A;1"})},
      {Entries({"ABCDEFGHI;2", "ABCDEFGHI;10", "ABCDEFGH;1", "ABCDEFGHI;\x80"}),
       Entries({"ABCDEFGH;1", "ABCDEFGHI;10", "ABCDEFGHI;2", "ABCDEFGHI;\x80"})},
      {Entries({"X;1"}), Entries({"X;1"})},
      {"", ""},
  };
  for (const Case& c : cases) {
    Station station(c.before);
    Manager& manager = station.StartUp();
    manager.SortTable();
    EXPECT_EQ(station.Row(23).substr(0, 8), "Sorting ");
    std::string table;
    for (int k = 1; k <= manager.state().EntryCount; ++k) table += manager.Entry(k).Text();
    EXPECT_EQ(table, c.after);
  }
}

TEST(SaveDatabaseTest, ScreenAfterSaving) {
  Station station(Entries({"B;1", "A;1"}));
  Manager& manager = station.StartUp();
  ASSERT_EQ(manager.SaveDatabase(), Written::kDone);
  EXPECT_EQ(station.Database(), Entries({"A;1", "B;1"}));
  EXPECT_EQ(station.Row(23), "Writing" + std::string(73, ' '));
  EXPECT_EQ(station.Row(24), "Done 100.00%" + std::string(68, ' '));
}

TEST(SaveDatabaseTest, EmptyTableLeavesQrxAndAnEmptyFile) {
  Station station(Entries({"B;1"}));
  Manager& manager = station.StartUp();
  manager.state().EntryCount = 0;
  ASSERT_EQ(manager.SaveDatabase(), Written::kDone);
  EXPECT_EQ(station.Row(24), "QRX" + std::string(77, ' '));
  EXPECT_TRUE(station.dir.Exists("ORVANE.DAT"));
  EXPECT_EQ(station.Database(), "");
}

// A new callsign is written at once; a rewrite that fails part-way leaves
// the old file and nothing beside it, says so, and the table is the file's
// again.
TEST(SaveDatabaseTest, FailedRewriteKeepsTheOldFileAndTellsTheOperator) {
  const std::string before = Entries({"F6ABC;3", "W1AW;2"});
  for (Fault fault : {Fault::kOpen, Fault::kShortWrite, Fault::kNoSpace, Fault::kSync, Fault::kClose, Fault::kRename}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Station station(before);
    Manager& manager = station.StartUp();
    station.env.fault = fault;
    station.keys.TypeLine("g4xyz").TypeLine("1").Type(" ");
    manager.RecordCard();
    EXPECT_NE(station.Row(25).find("NOT WRITTEN"), std::string::npos);
    EXPECT_EQ(station.Database(), before);
    EXPECT_EQ(station.dir.List(), (std::vector<std::string>{"KASTRYN.LCK", "KASTRYN.TXT", "ORVANE.DAT"}));
    station.env.fault = Fault::kNone;
    station.keys.TypeLine("w1aw").TypeLine("+1");
    manager.RecordCard();
    EXPECT_EQ(station.Database(), Entries({"F6ABC;3", "W1AW;3"}));
  }
}

// Leaving rewrites the file after new callsigns; they are on file already,
// so a failure then loses nothing.
TEST(SaveDatabaseTest, FailedSaveAtExitLosesNothing) {
  Station station(Entries({"W1AW;2"}));
  Manager& manager = station.StartUp();
  station.keys.TypeLine("g4xyz").TypeLine("1");
  manager.RecordCard();
  EXPECT_EQ(station.Database(), Entries({"G4XYZ;1", "W1AW;2"}));
  station.env.fault = Fault::kNoSpace;
  station.keys.Type(" ");
  EXPECT_EQ(manager.ExitProgram(), std::optional<int>(0));
  EXPECT_EQ(station.Database(), Entries({"G4XYZ;1", "W1AW;2"}));
}

// A station whose ORVANE.DAT links to a database kept elsewhere: the count
// changed in place and the new callsign saved at exit both reach the file
// the link points to, and the link stays, so orvane reading through it (or
// at the target) sees one database.
TEST(SaveDatabaseTest, DatabaseBehindASymbolicLinkStaysShared) {
  Station station(nullptr);
  std::filesystem::create_directory(station.dir.File("shared"));
  station.dir.Write("shared/ORVANE.DAT", Entries({"F6ABC;3", "W1AW;2"}));
  std::filesystem::create_symlink("shared/ORVANE.DAT", station.dir.File("ORVANE.DAT"));
  station.Choose(1).keys.TypeLine("W1AW").TypeLine("7");
  station.Choose(1).keys.TypeLine("G4XYZ").TypeLine("1");
  station.keys.Key(kEsc);
  EXPECT_EQ(station.Run(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(station.dir.File("ORVANE.DAT")));
  EXPECT_EQ(station.dir.Read("shared/ORVANE.DAT"), Entries({"F6ABC;3", "G4XYZ;1", "W1AW;7"}));
  EXPECT_EQ(station.dir.List(), (std::vector<std::string>{"KASTRYN.TXT", "ORVANE.DAT", "shared"}));
}

// Entries of the file that do not fit into the table are never lost: no
// rewrite happens while they are left out, so nothing is changed.
TEST(SaveDatabaseTest, FileLargerThanTheTableIsNeverRewritten) {
  const std::string before = Entries({"A;0", "B;1", "C;0"});
  Station station(before);
  station.env.free_memory = {10000 + 2 * 13, 0, 0};  // room for 2 entries
  station.Choose(1).keys.TypeLine("ZZ").Type(" ");    // new callsign: the table is full
  station.Choose(1).keys.TypeLine("B").TypeLine("5").Type(" ");  // refused
  station.Choose(5).keys.Type(" ");                     // purge refused
  station.keys.Key(kEsc);
  EXPECT_EQ(station.Run(), 0);
  EXPECT_EQ(station.FindRow("Held:").substr(0, 23), "Held: 2 / 2  (max)     ");
  EXPECT_NE(station.FindRow("Full 1"), "");
  EXPECT_NE(station.FindRow("not loaded whole: nothing changed"), "");
  EXPECT_NE(station.FindRow("nothing purged"), "");
  EXPECT_EQ(station.Database(), before);
}

}  // namespace
}  // namespace manager

namespace manager {
namespace {

// ORVANE.DAT as a file this user may read but not write.
class ReadOnlyFile : public platform::ByteFile {
 public:
  explicit ReadOnlyFile(std::unique_ptr<platform::ByteFile> file) : file_(std::move(file)) {}
  int64_t Size() override { return file_->Size(); }
  bool ReadAt(int64_t offset, char* buffer, size_t n) override { return file_->ReadAt(offset, buffer, n); }
  bool WriteAt(int64_t, const char*, size_t) override { return false; }
  bool Truncate(int64_t) override { return false; }
  bool Sync() override { return true; }
  bool Writable() const override { return false; }

 private:
  std::unique_ptr<platform::ByteFile> file_;
};

class ReadOnlyDatabase : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool MayWrite(const std::string&) override { return false; }
  std::unique_ptr<platform::ByteFile> OpenBytes(const std::string& name) override {
    auto file = target()->OpenBytes(name);
    return file ? std::make_unique<ReadOnlyFile>(std::move(file)) : nullptr;
  }
  std::unique_ptr<platform::ByteFile> OpenExistingForUpdate(const std::string&) override { return nullptr; }
};

TEST(SaveDatabaseTest, ReadOnlyFileIsShownAndLeftAsItIs) {
  const std::string before = Entries({"W1AW;2"});
  Station station(before);
  ReadOnlyDatabase read_only(&station.env);
  Manager manager(station.console, read_only, 32500);
  station.Choose(1).keys.TypeLine("W1AW").Type(" ");
  station.Choose(1).keys.TypeLine("G4XYZ").Type(" ");
  station.Choose(5).keys.Type(" ");  // the purge is refused
  station.keys.Key(kEsc);
  EXPECT_EQ(manager.Run(), 0);
  EXPECT_NE(station.FindRow("Held: 1 /"), "");
  EXPECT_NE(station.FindRow("READ ONLY: this user may not write ORVANE.DAT"), "");
  EXPECT_NE(station.FindRow("Count: 2 "), "");
  EXPECT_NE(station.FindRow("Nothing can be changed in this kastryn."), "");
  EXPECT_NE(station.FindRow("Not in ORVANE.DAT."), "");
  EXPECT_NE(station.FindRow("READ ONLY: nothing purged"), "");
  EXPECT_EQ(station.Database(), before);
  EXPECT_EQ(station.dir.List(), (std::vector<std::string>{"KASTRYN.TXT", "ORVANE.DAT"}));
}

}  // namespace
}  // namespace manager
