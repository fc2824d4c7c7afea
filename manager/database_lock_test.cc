#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "manager/testing/station.h"

namespace manager {
namespace {

using console::keys::kEsc;
using testing::Entries;
using testing::Station;

const std::string kFile = Entries({"F6ABC;5", "W1AW;2"});
const std::string kHeldByOp = "READ ONLY: ORVANE.DAT is open in kastryn by op since 12-23-2026 12:00";

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// Two operators, the second started while the first runs: the second says
// so, changes nothing, and what the first recorded is all in the file
// whichever leaves first.
TEST(DatabaseLockTest, SecondKastrynIsReadOnlyAndLosesNothingOfTheFirst) {
  for (bool first_leaves_first : {true, false}) {
    SCOPED_TRACE(first_leaves_first ? "A leaves first" : "B leaves first");
    Station a(kFile);
    Manager& first = a.StartUp();
    EXPECT_FALSE(first.state().ReadOnly);
    EXPECT_EQ(a.dir.Read("KASTRYN.LCK"), "op\r\n12-23-2026 12:00\r\n");

    Station b(Station::SecondOperator{}, a);
    b.env.user_name = "other";
    Manager& second = b.StartUp();
    ASSERT_TRUE(second.state().ReadOnly);
    EXPECT_EQ(b.Row(25), Padded(kHeldByOp));

    // A records a new callsign and changes a count in place.
    a.keys.TypeLine("f1newa").TypeLine("3");
    first.RecordCard();
    a.keys.TypeLine("w1aw").TypeLine("+4");
    first.RecordCard();
    EXPECT_EQ(a.Database(), Entries({"F6ABC;5", "W1AW;6"}));

    // B's menu says it is read-only; recording shows the count A wrote,
    // adds nothing and changes nothing; the purge is refused.
    b.keys.Key(kEsc);
    EXPECT_EQ(second.MainMenu(), 0);
    EXPECT_EQ(b.RowAt(0, 25), Padded(kHeldByOp));
    b.keys.TypeLine("W1AW").Type(" ");
    second.RecordCard();
    EXPECT_EQ(b.FindRow("Count:").substr(0, 10), "Count: 6  ");
    EXPECT_EQ(b.FindRow("New:"), "");
    EXPECT_NE(b.FindRow("Nothing can be changed in this kastryn."), "");
    b.keys.TypeLine("F2NEWB").Type(" ");
    second.RecordCard();
    EXPECT_NE(b.FindRow("Not in ORVANE.DAT."), "");
    EXPECT_EQ(second.state().EntryCount, 2);
    b.keys.Type(" ");
    second.PurgeZeroCounts();
    EXPECT_EQ(b.Row(25).substr(0, 25), "READ ONLY: nothing purged");
    EXPECT_FALSE(second.state().TableModified);

    if (first_leaves_first) {
      EXPECT_EQ(first.ExitProgram(), std::optional<int>(0));
    }
    EXPECT_EQ(second.ExitProgram(), std::optional<int>(0));
    if (!first_leaves_first) {
      EXPECT_EQ(a.Database(), Entries({"F6ABC;5", "W1AW;6"}));  // B wrote nothing
      EXPECT_EQ(first.ExitProgram(), std::optional<int>(0));
    }
    EXPECT_EQ(a.Database(), Entries({"F1NEWA;3", "F6ABC;5", "W1AW;6"}));
  }
}

// The lock is the running kastryn's alone: once it has ended, the next
// one may change the database, and records itself in the lock.
TEST(DatabaseLockTest, TheNextKastrynAfterTheFirstHasEndedMayWrite) {
  Station a(kFile);
  a.StartUp();
  Station b(Station::SecondOperator{}, a);
  b.env.user_name = "other";
  EXPECT_TRUE(b.StartUp().state().ReadOnly);
  a.EndRun();
  Manager& next = b.StartUp();
  EXPECT_FALSE(next.state().ReadOnly);
  EXPECT_EQ(a.dir.Read("KASTRYN.LCK"), "other\r\n12-23-2026 12:00\r\n");
  b.keys.TypeLine("w1aw").TypeLine("9");
  next.RecordCard();
  EXPECT_EQ(b.Database(), Entries({"F6ABC;5", "W1AW;9"}));
}

TEST(DatabaseLockTest, WhoHoldsItIsShownAsTheHolderRecordedIt) {
  struct Case {
    std::string record, notice;
  } cases[] = {
      {"op\r\n12-23-2026 12:00\r\n", kHeldByOp},
      {"op\n12-23-2026 12:00", kHeldByOp},
      {"", "READ ONLY: ORVANE.DAT is open in another kastryn"},
      {"op", "READ ONLY: ORVANE.DAT is open in kastryn by op"},
      // A long name is cut so that the line fits the row.
      {std::string(100, 'x') + "\r\n12-23-2026 12:00\r\n",
       "READ ONLY: ORVANE.DAT is open in kastryn by " + std::string(13, 'x') + " since 12-23-2026 12:00"},
  };
  for (const Case& c : cases) {
    Station a(kFile);
    a.StartUp();
    a.dir.Write("KASTRYN.LCK", c.record);  // the same file, still locked
    Station b(Station::SecondOperator{}, a);
    b.StartUp();
    EXPECT_EQ(b.Row(25), Padded(c.notice)) << c.record;
  }
}

// Two station directories whose ORVANE.DAT are links to one database meet
// at one lock, beside the file itself.
TEST(DatabaseLockTest, StationsLinkedToOneDatabaseShareItsLock) {
  Station a(nullptr);
  ASSERT_EQ(::mkdir(a.dir.File("shared").c_str(), 0770), 0);
  a.dir.Write("shared/ORVANE.DAT", kFile);
  ASSERT_EQ(::symlink("shared/ORVANE.DAT", a.dir.File("ORVANE.DAT").c_str()), 0);
  Station b(nullptr);
  ASSERT_EQ(::symlink(a.dir.File("shared/ORVANE.DAT").c_str(), b.dir.File("ORVANE.DAT").c_str()), 0);
  EXPECT_FALSE(a.StartUp().state().ReadOnly);
  EXPECT_TRUE(a.dir.Exists("shared/KASTRYN.LCK"));
  EXPECT_FALSE(a.dir.Exists("KASTRYN.LCK"));
  EXPECT_TRUE(b.StartUp().state().ReadOnly);
  EXPECT_EQ(b.Row(25), Padded(kHeldByOp));
}

// Anything but a plain file of its own at the lock's name is never
// followed, waited on or written: the run is read-only and says why.
TEST(DatabaseLockTest, ALockThatCannotBeHadMakesTheRunReadOnly) {
  for (const char* what : {"link", "link to nothing", "pipe", "directory", "hard link"}) {
    SCOPED_TRACE(what);
    Station station(kFile);
    const std::string lock = station.dir.File("KASTRYN.LCK");
    const std::string elsewhere = station.dir.File("elsewhere");
    const std::string kept = "kept\r\n";
    const std::string kind = what;
    if (kind != "link to nothing") station.dir.Write("elsewhere", kept);
    int made = 0;
    if (kind.starts_with("link")) made = ::symlink(elsewhere.c_str(), lock.c_str());
    if (kind == "pipe") made = ::mkfifo(lock.c_str(), 0660);
    if (kind == "directory") made = ::mkdir(lock.c_str(), 0770);
    if (kind == "hard link") made = ::link(elsewhere.c_str(), lock.c_str());
    ASSERT_EQ(made, 0);
    station.Choose(1).keys.TypeLine("W1AW").Type(" ").Key(kEsc);
    EXPECT_EQ(station.Run(), 0);
    EXPECT_EQ(station.RowAt(0, 25), Padded("READ ONLY: the lock KASTRYN.LCK beside ORVANE.DAT cannot be had"));
    EXPECT_EQ(station.Database(), kFile);
    EXPECT_EQ(station.dir.Exists("elsewhere"), kind != "link to nothing");
    if (station.dir.Exists("elsewhere")) {
      EXPECT_EQ(station.dir.Read("elsewhere"), kept);
    }
  }
}

// The lock made by the first operator lets the others of the database's
// group in, and nobody else.
TEST(DatabaseLockTest, TheLockFileIsTheOwnerAndTheDatabaseGroupsOnly) {
  Station station(kFile);
  const mode_t umask = ::umask(022);
  station.StartUp();
  ::umask(umask);
  struct stat st;
  ASSERT_EQ(::stat(station.dir.File("KASTRYN.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  struct stat database;
  ASSERT_EQ(::stat(station.dir.File("ORVANE.DAT").c_str(), &database), 0);
  EXPECT_EQ(st.st_gid, database.st_gid);
}

}  // namespace
}  // namespace manager
