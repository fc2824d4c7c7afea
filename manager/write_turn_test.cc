#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <functional>
#include <utility>
#include <vector>

#include "manager/testing/station.h"

namespace manager {
namespace {

using console::keys::kEsc;
using testing::Entries;
using testing::Station;

const std::string kFile = Entries({"F6ABC;5", "W1AW;2"});

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// Another operator's work, done just before this one's next try for the
// write turn: what a kastryn at another terminal could do at that moment.
class MeanwhileEnv : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::function<void()> meanwhile;
  platform::TurnTry TryTurnLock(const std::string& name, std::string_view record) override {
    if (meanwhile) std::exchange(meanwhile, nullptr)();
    return target()->TryTurnLock(name, record);
  }
};

// Two operators at once on one database: neither is read-only, each finds
// what the other wrote, and every change of both is in the file.
TEST(WriteTurnTest, OperatorsRecordAtOnceAndLoseNothingOfEachOther) {
  Station a(kFile);
  Manager& first = a.StartUp();
  Station b(Station::SecondOperator{}, a);
  b.env.user_name = "other";
  Manager& second = b.StartUp();
  EXPECT_FALSE(first.state().ReadOnly);
  EXPECT_FALSE(second.state().ReadOnly);

  a.keys.TypeLine("w1aw").TypeLine("+4");
  first.RecordCard();
  b.keys.TypeLine("W1AW").TypeLine("+1");  // B read 2 at its start
  second.RecordCard();
  EXPECT_EQ(b.FindRow("Count:").substr(0, 10), "Count: 6  ");
  b.keys.TypeLine("f2newb").TypeLine("3");
  second.RecordCard();
  a.keys.TypeLine("F2NEWB").TypeLine("-1");
  first.RecordCard();
  EXPECT_EQ(a.FindRow("Count:").substr(0, 10), "Count: 3  ");
  EXPECT_EQ(a.Database(), Entries({"F2NEWB;2", "F6ABC;5", "W1AW;7"}));

  // B's statistics count what A's file holds now.
  a.keys.TypeLine("g4zzz").TypeLine("1");
  first.RecordCard();
  b.keys.Type(" ");
  second.ShowStatistics();
  EXPECT_EQ(b.Row(3).substr(0, 9), "Held: 4  ");
  EXPECT_EQ(b.Row(4).substr(0, 11), "Cards: 15  ");

  EXPECT_EQ(second.ExitProgram(), std::optional<int>(0));
  EXPECT_EQ(first.ExitProgram(), std::optional<int>(0));
  EXPECT_EQ(a.Database(), Entries({"F2NEWB;2", "F6ABC;5", "G4ZZZ;1", "W1AW;7"}));
}

// Another operator writes between this one's Enter and its turn.
struct Interleaved {
  Station a{kFile};
  MeanwhileEnv env{&a.env};
  Manager first{a.console, env, 32500};
  Station b{Station::SecondOperator{}, a};
  Manager& second = b.StartUp();
  Interleaved() { first.StartUp(); }
  void Meanwhile(const std::string& callsign, const std::string& answer) {
    env.meanwhile = [this, callsign, answer] {
      b.keys.TypeLine(callsign).TypeLine(answer);
      second.RecordCard();
    };
  }
};

TEST(WriteTurnTest, ChangeIsAppliedToTheCountInTheFileAtItsTurn) {
  Interleaved at;
  at.Meanwhile("W1AW", "+3");
  at.a.keys.TypeLine("W1AW").TypeLine("+1");
  at.first.RecordCard();
  EXPECT_EQ(at.a.Database(), Entries({"F6ABC;5", "W1AW;6"}));

  // A new callsign added by both: one entry, with both changes.
  at.Meanwhile("K1NEW", "2");
  at.a.keys.TypeLine("K1NEW").TypeLine("+5");
  at.first.RecordCard();
  EXPECT_EQ(at.a.Database(), Entries({"F6ABC;5", "K1NEW;7", "W1AW;6"}));
}

// A count typed as a number replaces only the count that was shown: when
// another changed it meanwhile, row 25 says so and the count is asked again.
TEST(WriteTurnTest, AbsoluteCountIsTypedAgainWhenTheFileChangedMeanwhile) {
  Interleaved at;
  at.Meanwhile("W1AW", "5");
  at.a.keys.TypeLine("W1AW").TypeLine("9");
  at.a.keys.TypeLine("8");
  at.first.RecordCard();
  EXPECT_EQ(at.a.FindRow("W1AW: "),
            Padded("W1AW: 2 when shown, 5 in ORVANE.DAT now: type the count again"));
  EXPECT_EQ(at.a.FindRow("Count: 5"), Padded("Count: 5"));
  EXPECT_EQ(at.a.Database(), Entries({"F6ABC;5", "W1AW;8"}));
  EXPECT_EQ(at.a.keys.KeysLeft(), 0u);
}

// The purge removes what is 0 in the file at its turn, never a count that
// another raised meanwhile.
TEST(WriteTurnTest, PurgeKeepsACountRaisedMeanwhile) {
  Interleaved at;
  at.a.dir.Write("ORVANE.DAT", Entries({"A;0", "B;0", "W1AW;2"}));
  at.Meanwhile("A", "+1");
  at.first.PurgeZeroCounts();
  EXPECT_EQ(at.a.Database(), Entries({"A;1", "W1AW;2"}));
}

// A turn held longer than a moment (a kastryn stopped inside it, a lock held
// for ever) is shown with its holder; Esc gives up, nothing written.
TEST(WriteTurnTest, HeldTurnIsShownAndEscGivesUp) {
  Station a(kFile);
  Manager& manager = a.StartUp();
  int holder = ::open(a.dir.File("KASTRYN.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::string record = std::string(60, 'x') + "\r\n12-23-2026 11:58\r\n";
  ASSERT_EQ(::pwrite(holder, record.data(), record.size(), 0), static_cast<ssize_t>(record.size()));
  a.keys.TypeLine("W1AW").TypeLine("9").Key(kEsc).Type(" ");
  manager.RecordCard();
  EXPECT_EQ(a.FindRow("WAITING"),
            Padded("WAITING for ORVANE.DAT (last turn: " + std::string(12, 'x') + " 12-23-2026 11:58), Esc gives up"));
  EXPECT_EQ(a.Row(25), Padded("NOT WRITTEN: given up, nothing changed"));
  EXPECT_EQ(a.Database(), kFile);

  ::close(holder);
  a.keys.TypeLine("W1AW").TypeLine("9");
  manager.RecordCard();
  EXPECT_EQ(a.Database(), Entries({"F6ABC;5", "W1AW;9"}));
}

// The turn, held by someone else a while and then let go: this one waits,
// shown on row 25, and draws nothing on its terminal while the turn is its
// own (a terminal that takes no output, a hung ssh session, would hold it).
class TurnWatchEnv : public platform::EnvWrapper {
 public:
  TurnWatchEnv(platform::Env* target, const console::testing::ScriptedTerminal& keys)
      : EnvWrapper(target), keys_(keys) {}
  std::function<void()> after_tries;  // run once, after the tries below
  int tries_before_release = 0;
  std::vector<int> drawn_in_turns;

  platform::TurnTry TryTurnLock(const std::string& name, std::string_view record) override {
    if (after_tries && ++tries_ > tries_before_release) std::exchange(after_tries, nullptr)();
    platform::TurnTry turn = target()->TryTurnLock(name, record);
    if (turn.lock) turn.lock = std::make_unique<Watched>(std::move(turn.lock), this);
    return turn;
  }

 private:
  class Watched : public platform::TurnLock {
   public:
    Watched(std::unique_ptr<platform::TurnLock> lock, TurnWatchEnv* env)
        : lock_(std::move(lock)), env_(env), shows_(env->keys_.shows()) {}
    ~Watched() override { env_->drawn_in_turns.push_back(env_->keys_.shows() - shows_); }
    bool StillNamed() override { return lock_->StillNamed(); }

   private:
    std::unique_ptr<platform::TurnLock> lock_;
    TurnWatchEnv* env_;
    int shows_;
  };
  const console::testing::ScriptedTerminal& keys_;
  int tries_ = 0;
};

TEST(WriteTurnTest, NothingIsDrawnWhileTheTurnIsHeld) {
  Station a(kFile);
  TurnWatchEnv env(&a.env, a.keys);
  Manager manager(a.console, env, 32500);
  manager.StartUp();
  env.drawn_in_turns.clear();  // the start's check of the lock file
  int holder = ::open(a.dir.File("KASTRYN.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  env.tries_before_release = 40;  // well past the moment the wait is shown
  std::string row_while_waiting;
  env.after_tries = [&] {
    row_while_waiting = a.Row(25);
    ::close(holder);
  };
  a.keys.TypeLine("W1AW").TypeLine("+3");
  manager.RecordCard();
  EXPECT_EQ(row_while_waiting.substr(0, 23), "WAITING for ORVANE.DAT ");
  EXPECT_EQ(a.Database(), Entries({"F6ABC;5", "W1AW;5"}));
  EXPECT_EQ(env.drawn_in_turns, std::vector<int>{0});
  EXPECT_EQ(a.Row(25).find("WAITING"), std::string::npos);
}

// A hang-up while the turn is waited for ends the program; the new file
// made for the change is not left beside ORVANE.DAT.
TEST(WriteTurnTest, HangUpWhileWaitingLeavesNothingBehind) {
  Station a(kFile);
  Manager& manager = a.StartUp();
  int holder = ::open(a.dir.File("KASTRYN.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  a.keys.TypeLine("W1AW").TypeLine("9").Key(console::testing::kHangUp);
  EXPECT_THROW(manager.RecordCard(), console::testing::HungUp);
  ::close(holder);
  EXPECT_EQ(a.Database(), kFile);
  EXPECT_EQ(a.dir.List(), (std::vector<std::string>{"KASTRYN.LCK", "KASTRYN.TXT", "ORVANE.DAT"}));
}

// Two station directories whose ORVANE.DAT are links to one database meet
// at one lock, beside the file itself.
TEST(WriteTurnTest, StationsLinkedToOneDatabaseShareItsLock) {
  Station a(nullptr);
  ASSERT_EQ(::mkdir(a.dir.File("shared").c_str(), 0770), 0);
  a.dir.Write("shared/ORVANE.DAT", kFile);
  ASSERT_EQ(::symlink("shared/ORVANE.DAT", a.dir.File("ORVANE.DAT").c_str()), 0);
  EXPECT_FALSE(a.StartUp().state().ReadOnly);
  EXPECT_TRUE(a.dir.Exists("shared/KASTRYN.LCK"));
  EXPECT_FALSE(a.dir.Exists("KASTRYN.LCK"));
}

// Anything but the station's own lock file at the lock's name is never
// followed, waited on or written: the run is read-only and says why.
TEST(WriteTurnTest, ALockFileThatCannotBeTrustedMakesTheRunReadOnly) {
  struct Case {
    const char* what;
    const char* why;
  } cases[] = {
      {"link", "a symbolic link"},
      {"link to nothing", "a symbolic link"},
      {"pipe", "not a regular file"},
      {"directory", "not a regular file"},
      {"hard link", "a second name of another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station station(kFile);
    const std::string lock = station.dir.File("KASTRYN.LCK");
    const std::string elsewhere = station.dir.File("elsewhere");
    const std::string kept = "kept\r\n";
    const std::string kind = c.what;
    if (kind != "link to nothing") station.dir.Write("elsewhere", kept);
    int made = 0;
    if (kind.starts_with("link")) made = ::symlink(elsewhere.c_str(), lock.c_str());
    if (kind == "pipe") made = ::mkfifo(lock.c_str(), 0660);
    if (kind == "directory") made = ::mkdir(lock.c_str(), 0770);
    if (kind == "hard link") made = ::link(elsewhere.c_str(), lock.c_str());
    ASSERT_EQ(made, 0);
    station.Choose(1).keys.TypeLine("W1AW").Type(" ").Key(kEsc);
    EXPECT_EQ(station.Run(), 0);
    EXPECT_EQ(station.RowAt(0, 25), Padded(std::string("READ ONLY: KASTRYN.LCK beside ORVANE.DAT is ") + c.why));
    EXPECT_NE(station.FindRow("Nothing can be changed in this kastryn."), "");
    EXPECT_EQ(station.Database(), kFile);
    EXPECT_EQ(station.dir.Exists("elsewhere"), kind != "link to nothing");
    if (station.dir.Exists("elsewhere")) {
      EXPECT_EQ(station.dir.Read("elsewhere"), kept);
    }
  }
}

// The lock file lets the operators of the directory's group in, and nobody
// else.
TEST(WriteTurnTest, TheLockFileIsTheDirectorysOwnerAndGroupsOnly) {
  Station station(kFile);
  const mode_t umask = ::umask(022);
  Manager& manager = station.StartUp();
  ::umask(umask);
  struct stat st;
  ASSERT_EQ(::stat(station.dir.File("KASTRYN.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  struct stat directory;
  ASSERT_EQ(::stat(station.dir.path().c_str(), &directory), 0);
  EXPECT_EQ(st.st_gid, directory.st_gid);
  // Who wrote last, for the others to show: a start writes nothing.
  EXPECT_EQ(station.dir.Read("KASTRYN.LCK"), "");
  station.keys.TypeLine("W1AW").TypeLine("+1");
  manager.RecordCard();
  EXPECT_EQ(station.dir.Read("KASTRYN.LCK"), "op\r\n12-23-2026 12:00\r\n");
}

}  // namespace
}  // namespace manager
