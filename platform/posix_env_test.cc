#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/file_ops.h"
#include "platform/testing/test_env.h"

namespace platform {
namespace {

TEST(PosixEnv, NamesMatchWithoutRegardToCaseExactMatchFirst) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  dir.Write("mail.in", "lower");
  EXPECT_EQ(env->Resolve("MAIL.IN"), dir.File("mail.in"));
  dir.Write("Mail.In", "mixed");
  dir.Write("MAIL.IN", "upper");
  EXPECT_EQ(env->Resolve("MAIL.IN"), dir.File("MAIL.IN"));
  EXPECT_EQ(env->Resolve("mAIL.iN"), dir.File("MAIL.IN"));  // first in byte order
  EXPECT_EQ(env->Resolve("QSL1226.RPT"), dir.File("QSL1226.RPT"));  // new: as spelled
}

TEST(PosixEnv, ResolvesAbsolutePathsComponentByComponent) {
  testing::TempDir dir;
  auto env = NewPosixEnv(".");
  ::mkdir(dir.File("fbb").c_str(), 0755);
  dir.Write("fbb/l_serv01.in", "x");
  std::string upper = dir.path() + "/FBB/L_SERV01.IN";
  // The temporary directory's own name is lower case, so upper-case it too.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  EXPECT_EQ(env->Resolve(upper), dir.File("fbb/l_serv01.in"));
  EXPECT_TRUE(env->FileExists(upper));
}

TEST(PosixEnv, ExistenceIgnoresModeButNotDirectories) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  dir.Write("ORVANE.SRV", "");
  ::chmod(dir.File("ORVANE.SRV").c_str(), 0);
  EXPECT_TRUE(env->FileExists("orvane.srv"));
  ::mkdir(dir.File("SUB").c_str(), 0755);
  EXPECT_FALSE(env->FileExists("SUB"));
  EXPECT_FALSE(env->FileExists("NONE"));
}

TEST(PosixEnv, ModificationDateIsLocal) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  dir.Write("ORVANE.DAT", "");
  struct tm local {};
  local.tm_year = 1996 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 15;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  struct timeval times[2] = {{::mktime(&local), 0}, {::mktime(&local), 0}};
  ASSERT_EQ(::utimes(dir.File("ORVANE.DAT").c_str(), times), 0);
  std::optional<Date> date = env->ModificationDate("orvane.dat");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->year, 1996);
  EXPECT_EQ(date->month, 3);
  EXPECT_EQ(date->day, 15);
  EXPECT_FALSE(env->ModificationDate("NONE"));
}

// The machine's start is on the files' clock: a file made now is younger,
// and the start lies before now.
TEST(PosixEnv, TheMachineStartedBeforeAFileMadeNow) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  dir.Write("MAIL.lck", "");
  const int64_t booted = env->BootSeconds();
  EXPECT_GT(booted, 0);
  EXPECT_LE(booted, env->ModificationTime("MAIL.lck").value_or(0));
  EXPECT_LT(booted, env->NowSeconds());
}

std::string Text(const std::optional<Date>& date) {
  return date ? std::to_string(date->year) + "-" + std::to_string(date->month) + "-" + std::to_string(date->day)
              : "none";
}

// Half an hour after local midnight in Paris it is still the day before in
// UTC: today's date and a file's date must be the local ones.
TEST(PosixEnv, DatesAreLocalJustAfterLocalMidnight) {
  testing::ScopedTimeZone paris("Europe/Paris");
  struct Case {
    const char* name;
    int64_t moment;
    std::string local;
  };
  const std::vector<Case> cases = {
      {"winter time, a new year", testing::UtcSeconds(2026, 12, 31, 23, 30), "2027-1-1"},
      {"summer time, a new month", testing::UtcSeconds(2026, 6, 30, 22, 30), "2026-7-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const time_t moment = static_cast<time_t>(c.moment);
    struct tm local {};
    ::localtime_r(&moment, &local);
    ASSERT_EQ(local.tm_hour * 60 + local.tm_min, 30) << "no zone data for Europe/Paris (Debian package tzdata)";

    testing::TempDir dir;
    auto env = NewPosixEnv(dir.path(), [&c] { return c.moment; });
    EXPECT_EQ(Text(env->Today()), c.local);
    dir.Write("ORVANE.DAT", "");
    struct timeval times[2] = {{moment, 0}, {moment, 0}};
    ASSERT_EQ(::utimes(dir.File("ORVANE.DAT").c_str(), times), 0);
    EXPECT_EQ(Text(env->ModificationDate("ORVANE.DAT")), c.local);
  }
}

TEST(PosixEnv, ByteAccessCreatesMissingFilesAndRefusesDirectories) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  auto file = env->OpenBytes("ORVANE.DAT");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Writable());
  EXPECT_EQ(file->Size(), 0);
  EXPECT_TRUE(dir.Exists("ORVANE.DAT"));
  ::mkdir(dir.File("D").c_str(), 0755);
  EXPECT_FALSE(env->OpenBytes("D"));
}

TEST(PosixEnv, ByteFileSizeFollowsWritesAndTruncation) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  dir.Write("MAIL.IN", "12345");
  auto file = env->OpenBytes("MAIL.IN");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->WriteAt(5, "678", 3));
  EXPECT_EQ(file->Size(), 8);
  ASSERT_TRUE(file->Truncate(2));
  EXPECT_EQ(file->Size(), 2);
  dir.Write("MAIL.IN", "1234567890");  // grown by another writer
  EXPECT_EQ(file->Size(), 10);
}

TEST(PosixEnv, NamedPipesAreRefusedWithoutWaitingForAWriter) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  ASSERT_EQ(::mkfifo(dir.File("ORVANE.CNF").c_str(), 0444), 0);
  EXPECT_FALSE(env->OpenForReading("ORVANE.CNF"));
  EXPECT_FALSE(env->OpenBytes("ORVANE.CNF"));
}

TEST(PosixEnv, ReadOnlyOpenReadsTheFileItOpenedAndStampsIt) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  dir.Write("ORVANE.DAT", "F6XYZ;2      ");
  auto old_file = env->OpenReadOnly("orvane.dat");
  ASSERT_NE(old_file, nullptr);
  dir.Write("NEW.DAT", "G4ABC;7      F6XYZ;3      ");
  ASSERT_EQ(::rename(dir.File("NEW.DAT").c_str(), dir.File("ORVANE.DAT").c_str()), 0);
  char bytes[14] = {};
  ASSERT_TRUE(old_file->ReadAt(0, bytes, 13));
  EXPECT_STREQ(bytes, "F6XYZ;2      ");
  EXPECT_FALSE(old_file->ReadAt(1, bytes, 13));  // past its end
  EXPECT_EQ(old_file->Stamp().size, 13);

  auto new_file = env->OpenReadOnly("ORVANE.DAT");
  ASSERT_NE(new_file, nullptr);
  struct stat st;
  ASSERT_EQ(::stat(dir.File("ORVANE.DAT").c_str(), &st), 0);
  EXPECT_EQ(new_file->Stamp().size, 26);
  EXPECT_EQ(new_file->Stamp().inode, st.st_ino);
  EXPECT_NE(new_file->Stamp().inode, old_file->Stamp().inode);
  EXPECT_EQ(new_file->Stamp().modified_seconds, st.st_mtim.tv_sec);
  EXPECT_EQ(new_file->Stamp().modified_nanos, st.st_mtim.tv_nsec);
  EXPECT_FALSE(dir.Exists("MISSING.DAT"));
  EXPECT_EQ(env->OpenReadOnly("MISSING.DAT"), nullptr);
  EXPECT_FALSE(dir.Exists("MISSING.DAT"));  // nothing created
}

TEST(PosixEnv, ReadOnlyOpenRefusesPipesDirectoriesAndLeasesAtOnce) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  ASSERT_EQ(::mkfifo(dir.File("PIPE").c_str(), 0600), 0);
  ::mkdir(dir.File("DIR").c_str(), 0700);
  EXPECT_EQ(env->OpenReadOnly("PIPE"), nullptr);
  EXPECT_EQ(env->OpenReadOnly("DIR"), nullptr);

  // A write lease would hold an open for reading until its holder lets go.
  dir.Write("LEASED.DAT", "F6XYZ;2      ");
  int holder = ::open(dir.File("LEASED.DAT").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
    ::close(holder);
    GTEST_SKIP() << "leases are not available here";
  }
  // The holder is told of the break by SIGIO, which would end this test.
  void (*old_handler)(int) = ::signal(SIGIO, SIG_IGN);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(env->OpenReadOnly("LEASED.DAT"), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ::close(holder);
  ::signal(SIGIO, old_handler);
}

TEST(PosixEnv, LockWaitIsBoundedAndTakesALockLetGoMeanwhile) {
  using Clock = std::chrono::steady_clock;
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  // Another holder: an open file description of its own, as another run
  // has.
  int holder = ::open(dir.File("ORVANE.LCK").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  Clock::time_point start = Clock::now();
  EXPECT_FALSE(env->LockPrivateFile("ORVANE.LCK", 200));
  Clock::duration waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(5));  // no wait without end
  EXPECT_FALSE(env->LockPrivateFile("ORVANE.LCK", 0));

  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::flock(holder, LOCK_UN);
  });
  start = Clock::now();
  std::unique_ptr<FileLock> lock = env->LockPrivateFile("ORVANE.LCK", 60000);
  waited = Clock::now() - start;
  release.join();
  ASSERT_TRUE(lock);
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_NE(::flock(holder, LOCK_EX | LOCK_NB), 0);  // it is held now
  lock.reset();
  EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  ::close(holder);
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A lock that only this user can take: nobody else can open its file, and
// a lock on anything else (the directory) holds nothing up.
TEST(PosixEnv, PrivateLockIsAFileOfItsOwn) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  int directory = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(directory, LOCK_EX | LOCK_NB), 0);
  std::unique_ptr<FileLock> lock = env->LockPrivateFile("ORVANE.LCK", 0);
  ::close(directory);
  ASSERT_TRUE(lock);
  EXPECT_EQ(ModeOf(dir.File("ORVANE.LCK")), 0600u);
  EXPECT_FALSE(env->LockPrivateFile("orvane.lck", 50));  // held: found in any case, waited for
  lock.reset();
  EXPECT_TRUE(env->LockPrivateFile("ORVANE.LCK", 0));

  // One of this user's own that others could open is made private.
  ASSERT_EQ(::chmod(dir.File("ORVANE.LCK").c_str(), 0666), 0);
  EXPECT_TRUE(env->LockPrivateFile("ORVANE.LCK", 0));
  EXPECT_EQ(ModeOf(dir.File("ORVANE.LCK")), 0600u);
}

// What someone else may have put at the lock's name is never locked, and
// refused at once.
TEST(PosixEnv, PrivateLockRefusesLinksPipesDirectoriesAndOthersFiles) {
  struct Case {
    const char* name;
    std::function<bool(const testing::TempDir&)> plant;
  };
  const std::vector<Case> cases = {
      {"link to a file", [](const testing::TempDir& d) {
         d.Write("theirs", "");
         return ::symlink(d.File("theirs").c_str(), d.File("ORVANE.LCK").c_str()) == 0;
       }},
      {"link to nothing",
       [](const testing::TempDir& d) { return ::symlink(d.File("made").c_str(), d.File("ORVANE.LCK").c_str()) == 0; }},
      {"named pipe", [](const testing::TempDir& d) { return ::mkfifo(d.File("ORVANE.LCK").c_str(), 0666) == 0; }},
      {"directory", [](const testing::TempDir& d) { return ::mkdir(d.File("ORVANE.LCK").c_str(), 0777) == 0; }},
      {"another user's file", [](const testing::TempDir& d) {
         d.Write("ORVANE.LCK", "");
         return ::geteuid() == 0 && ::chown(d.File("ORVANE.LCK").c_str(), 65534, 65534) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto env = NewPosixEnv(dir.path());
    if (!c.plant(dir)) {
      ASSERT_NE(::geteuid(), 0u) << "could not plant it";
      continue;  // another user's file needs root to be made
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(env->LockPrivateFile("ORVANE.LCK", 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(dir.Exists("made"));
  }
}

mode_t ModeOfFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The write turn of several operators: a lock file of the directory's owner
// and group, closed to others, held by one at a time.
TEST(PosixEnv, TurnIsOneHoldersAtATimeOnAFileOfTheDirectorysOwnerAndGroup) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  TurnTry first = env->TryTurnLock("KASTRYN.LCK", "op\r\n12-23-2026 12:00\r\n");
  ASSERT_TRUE(first.lock) << first.refused;
  EXPECT_EQ(ModeOf(dir.File("KASTRYN.LCK")), 0660u);
  struct stat made, directory;
  ASSERT_EQ(::stat(dir.File("KASTRYN.LCK").c_str(), &made), 0);
  ASSERT_EQ(::stat(dir.path().c_str(), &directory), 0);
  EXPECT_EQ(made.st_gid, directory.st_gid);

  TurnTry second = env->TryTurnLock("kastryn.lck", "other\r\n");
  EXPECT_FALSE(second.lock);
  EXPECT_TRUE(second.held_elsewhere);
  EXPECT_EQ(second.holder, "op\r\n12-23-2026 12:00\r\n");
  EXPECT_TRUE(first.lock->StillNamed());
  first.lock.reset();
  second = env->TryTurnLock("KASTRYN.LCK", "other\r\n");
  ASSERT_TRUE(second.lock);
  EXPECT_EQ(dir.Read("KASTRYN.LCK"), "other\r\n");
}

// Removed, replaced or given a second name while held, the turn's file no
// longer stands for the turn, and its holder can tell.
TEST(PosixEnv, TurnHolderSeesItsFileRemovedReplacedOrLinked) {
  const std::vector<std::pair<const char*, std::function<void(const testing::TempDir&)>>> attacks = {
      {"removed", [](const testing::TempDir& d) { ::unlink(d.File("KASTRYN.LCK").c_str()); }},
      {"replaced", [](const testing::TempDir& d) {
         d.Write("planted", "");
         ::rename(d.File("planted").c_str(), d.File("KASTRYN.LCK").c_str());
       }},
      {"linked", [](const testing::TempDir& d) { ::link(d.File("KASTRYN.LCK").c_str(), d.File("second").c_str()); }},
  };
  for (const auto& [name, attack] : attacks) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    auto env = NewPosixEnv(dir.path());
    TurnTry held = env->TryTurnLock("KASTRYN.LCK", "");
    ASSERT_TRUE(held.lock);
    attack(dir);
    EXPECT_FALSE(held.lock->StillNamed());
  }
}

// Whatever else stands at the lock's name is refused at once, never
// followed and never locked; nothing is made through a link.
TEST(PosixEnv, TurnRefusesWhatIsNoLockFileOfTheStation) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const testing::TempDir&)> plant;
  };
  const std::vector<Case> cases = {
      {"link to a file", false, [](const testing::TempDir& d) {
         d.Write("theirs", "");
         ::symlink(d.File("theirs").c_str(), d.File("KASTRYN.LCK").c_str());
       }},
      {"link to nothing", false,
       [](const testing::TempDir& d) { ::symlink(d.File("made").c_str(), d.File("KASTRYN.LCK").c_str()); }},
      {"named pipe", false, [](const testing::TempDir& d) { ::mkfifo(d.File("KASTRYN.LCK").c_str(), 0660); }},
      {"directory", false, [](const testing::TempDir& d) { ::mkdir(d.File("KASTRYN.LCK").c_str(), 0770); }},
      {"second name of a file", false, [](const testing::TempDir& d) {
         d.Write("ORVANE.DAT", "");
         ::chmod(d.File("ORVANE.DAT").c_str(), 0660);
         ::link(d.File("ORVANE.DAT").c_str(), d.File("KASTRYN.LCK").c_str());
       }},
      {"open to all", false, [](const testing::TempDir& d) {
         d.Write("KASTRYN.LCK", "");
         ::chmod(d.File("KASTRYN.LCK").c_str(), 0666);
       }},
      {"planted by an operator", true, [](const testing::TempDir& d) {
         d.Write("KASTRYN.LCK", "");
         ::chmod(d.File("KASTRYN.LCK").c_str(), 0660);
         ::chown(d.File("KASTRYN.LCK").c_str(), 65534, static_cast<gid_t>(-1));
       }},
      {"of another group", true, [](const testing::TempDir& d) {
         d.Write("KASTRYN.LCK", "");
         ::chmod(d.File("KASTRYN.LCK").c_str(), 0660);
         ::chown(d.File("KASTRYN.LCK").c_str(), static_cast<uid_t>(-1), 65534);
       }},
      {"missing where this user does not own the directory", true,
       [](const testing::TempDir& d) { ::chown(d.path().c_str(), 65534, static_cast<gid_t>(-1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;
    testing::TempDir dir;
    auto env = NewPosixEnv(dir.path());
    c.plant(dir);
    TurnTry tried = env->TryTurnLock("KASTRYN.LCK", "op\r\n");
    EXPECT_FALSE(tried.lock);
    EXPECT_FALSE(tried.held_elsewhere);
    EXPECT_NE(tried.refused, "");
    EXPECT_FALSE(dir.Exists("made"));
    if (S_ISREG(ModeOfFile(dir.File("KASTRYN.LCK")))) {
      EXPECT_NE(dir.Read("KASTRYN.LCK"), "op\r\n");
    }
    ::chown(dir.path().c_str(), ::geteuid(), static_cast<gid_t>(-1));
  }
}

// The board side's mail files are its own: made 0600, and an existing one
// of its own made 0600 too; one of another user's is left as it is.
TEST(PosixEnv, PrivateFilesAreCreatedAndKeptPrivate) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  ASSERT_TRUE(env->OpenPrivateBytes("MAIL.IN"));
  EXPECT_EQ(ModeOf(dir.File("MAIL.IN")), 0600u);
  dir.Write("NOTICES.DAT", "x");
  ASSERT_EQ(::chmod(dir.File("NOTICES.DAT").c_str(), 0644), 0);
  OpenError error;
  // A dry look leaves the mode and tells it.
  uint32_t loose = 0;
  ASSERT_TRUE(env->OpenPrivateForReading("NOTICES.DAT", &error, &loose));
  EXPECT_EQ(loose, 0644u);
  EXPECT_EQ(ModeOf(dir.File("NOTICES.DAT")), 0644u);
  ASSERT_TRUE(env->OpenPrivateForReading("NOTICES.DAT", &error, nullptr));
  EXPECT_EQ(ModeOf(dir.File("NOTICES.DAT")), 0600u);
  ASSERT_TRUE(env->OpenPrivateForReading("NOTICES.DAT", &error, &loose));
  EXPECT_EQ(loose, 0u);
  // Through a link: the file it points to, changed on the open file.
  dir.Write("mail.in.real", "");
  ASSERT_EQ(::chmod(dir.File("mail.in.real").c_str(), 0664), 0);
  ASSERT_EQ(::symlink(dir.File("mail.in.real").c_str(), dir.File("LINKED.IN").c_str()), 0);
  ASSERT_TRUE(env->OpenPrivateBytes("LINKED.IN"));
  EXPECT_EQ(ModeOf(dir.File("mail.in.real")), 0600u);

  EXPECT_FALSE(env->OpenPrivateForReading("MISSING", &error, nullptr));
  EXPECT_TRUE(error.missing);
  ASSERT_EQ(::mkfifo(dir.File("PIPE").c_str(), 0666), 0);
  EXPECT_FALSE(env->OpenPrivateBytes("PIPE"));
  error = OpenError{};
  EXPECT_FALSE(env->OpenPrivateForReading("PIPE", &error, nullptr));
  EXPECT_FALSE(error.missing);
  EXPECT_EQ(error.reason, "not a regular file");

  if (::geteuid() == 0) {
    dir.Write("THEIRS", "");
    ASSERT_EQ(::chmod(dir.File("THEIRS").c_str(), 0644), 0);
    ASSERT_EQ(::chown(dir.File("THEIRS").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(env->OpenPrivateBytes("THEIRS"));
    EXPECT_EQ(ModeOf(dir.File("THEIRS")), 0644u);
  }
}

// A private file replaced whole is 0600, made new as well as over an old
// one that others could read.
TEST(PosixEnv, PrivateReplacementIsPrivate) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(ReplacePrivateFile(*env, "NOTICES.DAT", "new\r\n"));
  EXPECT_EQ(ModeOf(dir.File("NOTICES.DAT")), 0600u);
  ASSERT_EQ(::chmod(dir.File("NOTICES.DAT").c_str(), 0644), 0);
  ASSERT_TRUE(ReplacePrivateFile(*env, "NOTICES.DAT", "again\r\n"));
  EXPECT_EQ(ModeOf(dir.File("NOTICES.DAT")), 0600u);
  EXPECT_EQ(dir.Read("NOTICES.DAT"), "again\r\n");
  ::umask(old_mask);
}

// The reader of a file that someone else keeps never creates it where a
// link of theirs points, and never waits on it.
TEST(PosixEnv, ReadOnlyByteAccessCreatesNothingThroughALinkAndNeverWaits) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  OpenError error;
  auto file = env->OpenBytesForReading("ORVANE.DAT", &error);  // missing: created empty
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->Writable());
  EXPECT_EQ(file->Size(), 0);
  EXPECT_TRUE(dir.Exists("ORVANE.DAT"));

  ASSERT_EQ(::symlink(dir.File("made").c_str(), dir.File("LINK.DAT").c_str()), 0);
  EXPECT_FALSE(env->OpenBytesForReading("LINK.DAT", &error));
  EXPECT_TRUE(error.missing);
  EXPECT_FALSE(dir.Exists("made"));

  dir.Write("LEASED.DAT", "F6ABC;1      ");
  // The lease holder is sent SIGIO when someone opens the file.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGIO, &ignore, &old);
  const int held = ::open(dir.File("LEASED.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::fcntl(held, F_SETLEASE, F_WRLCK), 0);
  error = OpenError{};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(env->OpenBytesForReading("LEASED.DAT", &error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(error.missing);
  EXPECT_EQ(error.reason, std::strerror(EWOULDBLOCK));
  ::close(held);
  ::sigaction(SIGIO, &old, nullptr);
}

TEST(PosixEnv, ExclusiveCreationFailsWhenTheFileExists) {
  testing::TempDir dir;
  auto env = NewPosixEnv(dir.path());
  EXPECT_TRUE(env->CreateExclusive("MAIL.lck"));
  EXPECT_FALSE(env->CreateExclusive("MAIL.lck"));
}

}  // namespace
}  // namespace platform
