/*
 * Runs the backup and restore commands inside the test process on a temporary directory tree and
 * compares exit status, exact output, bytes, modes and dates. The fixture writes the three kept
 * files with fixed dates; the tests then alter them, call Backup or Restore and look at what the
 * disk holds. A restore finds only what an earlier Backup in the same test copied. Ended collects
 * both streams after a command, so last_out_ and last_err_ speak of the latest run alone.
 */
#include "backup/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/test_env.h"

namespace backup {
namespace {

using platform::testing::ScopedTimeZone;
using platform::testing::TempDir;
using platform::testing::UtcSeconds;
using Names = std::vector<std::string>;

// Two entries of 13 bytes, padded with spaces: 26 / 13 gives the "2 callsigns" of the expected
// messages, so the padding matters.
constexpr char kDatabase[] = "DL1ABC;3     F5XYZ;0      ";
// 30 bytes with the CR LF, one record of NOTICES.DAT, and so told as "1 station".
constexpr char kStations[] = "G4XYZ       0 12-20-2026 ON \r\n";
// One address asking about two callsigns: two lines of their own length.
constexpr char kMailAsked[] =
    "F5ABC       4 12-23-2026 ON  john@example.org\r\n"
    "G4XYZ       0 12-20-2026 ON  john@example.org\r\n";

// A station directory, a spool directory and a directory of copies that
// does not exist yet, all in one temporary directory.
class BackupTest : public ::testing::Test {
 protected:
  BackupTest() {
    ::mkdir(root_.File("station").c_str(), 0775);
    ::mkdir(root_.File("spool").c_str(), 0755);
    places_.StationDir = root_.File("station");
    places_.SpoolDir = root_.File("spool");
    places_.BackupDir = root_.File("backups");
    // The uid and gid of the process running the test, so that files can be given to them without
    // being root.
    places_.DatabaseOwner = {::getuid(), ::getgid(), 0664, {}};
    places_.NoticesOwner = {::getuid(), ::getgid(), 0600, {}};
    Write("station/ORVANE.DAT", kDatabase, 0664, UtcSeconds(2026, 12, 22, 15, 2));
    Write("spool/NOTICES.DAT", kStations, 0644, UtcSeconds(2026, 12, 22, 19, 0));
    Write("spool/MAILASK.DAT", kMailAsked, 0640, UtcSeconds(2026, 12, 22, 20, 0));
  }

  // Mode and date are set after the bytes: chmod is not subject to the umask, and a later write
  // would move the modification time again.
  void Write(const std::string& name, std::string_view bytes, mode_t mode, int64_t modified) {
    root_.Write(name, bytes);
    ::chmod(root_.File(name).c_str(), mode);
    const struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ::utimensat(AT_FDCWD, root_.File(name).c_str(), times, 0);
  }

  // Uses lstat, so a symbolic link is reported as itself and not as the file it points to;
  // PutsNothingBackOverALink relies on that.
  struct stat Status(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::lstat(root_.File(name).c_str(), &st), 0) << name;
    return st;
  }

  int Backup(const std::string& day) { return Ended(BackupCommand(*env_, {}, places_, day, out_, err_)); }
  int Restore(const Names& args) { return Ended(RestoreCommand(*env_, args, places_, out_, err_)); }
  // The command has already run when this is entered, being evaluated as the argument. Emptying
  // the streams keeps one run's output out of the next exact comparison.
  int Ended(int status) {
    last_out_ = out_.str();
    last_err_ = err_.str();
    out_.str("");
    err_.str("");
    return status;
  }

  // A directory that does not exist gives an empty list. Names with a leading dot are left out,
  // and the rest is sorted because readdir promises no order.
  Names Copies() {
    Names names;
    if (DIR* dir = ::opendir(places_.BackupDir.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
      }
      ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared first, so it is there before the other members are made and until they are gone. The
  // commands print local times, and the expected 15:02 is the UTC time given to Write.
  ScopedTimeZone utc_{"UTC"};
  TempDir root_;
  BureauPlaces places_;
  std::unique_ptr<platform::Env> env_ = platform::NewPosixEnv("/");
  std::ostringstream out_, err_;
  std::string last_out_, last_err_;
};

TEST_F(BackupTest, CopiesTheKeptFilesPrivateAndDatedAsTheFiles) {
  ASSERT_EQ(Backup("2026-12-23"), kDone) << last_err_;
  EXPECT_EQ(Copies(), (Names{"MAILASK.DAT.2026-12-23", "NOTICES.DAT.2026-12-23", "ORVANE.DAT.2026-12-23"}));
  EXPECT_EQ(root_.Read("backups/ORVANE.DAT.2026-12-23"), kDatabase);
  EXPECT_EQ(root_.Read("backups/NOTICES.DAT.2026-12-23"), kStations);
  EXPECT_EQ(root_.Read("backups/MAILASK.DAT.2026-12-23"), kMailAsked);
  // Readable by the file's group only where the file was, never by others;
  // dated as the file, so that a restore keeps the database's date.
  EXPECT_EQ(Status("backups").st_mode & 07777, 0755u);
  // 0664 masked with the copy mode 0640 gives 0640; the other two files are masked with 0600,
  // which takes the group's read bit from 0644 and 0640 alike.
  EXPECT_EQ(Status("backups/ORVANE.DAT.2026-12-23").st_mode & 07777, 0640u);
  EXPECT_EQ(Status("backups/NOTICES.DAT.2026-12-23").st_mode & 07777, 0600u);
  EXPECT_EQ(Status("backups/MAILASK.DAT.2026-12-23").st_mode & 07777, 0600u);
  EXPECT_EQ(Status("backups/ORVANE.DAT.2026-12-23").st_mtime, UtcSeconds(2026, 12, 22, 15, 2));
  EXPECT_EQ(Status("backups/MAILASK.DAT.2026-12-23").st_mtime, UtcSeconds(2026, 12, 22, 20, 0));
  EXPECT_EQ(last_out_, "qsl-bureau-backup: " + places_.StationDir + "/ORVANE.DAT (2 callsigns) copied to " +
                           places_.BackupDir + "/ORVANE.DAT.2026-12-23\nqsl-bureau-backup: " + places_.SpoolDir +
                           "/NOTICES.DAT (1 station) copied to " + places_.BackupDir +
                           "/NOTICES.DAT.2026-12-23\nqsl-bureau-backup: " + places_.SpoolDir +
                           "/MAILASK.DAT (2 subscriptions) copied to " + places_.BackupDir +
                           "/MAILASK.DAT.2026-12-23\n");

  // A second run the same day replaces that day's copies.
  Write("station/ORVANE.DAT", "DL1ABC;4     ", 0664, UtcSeconds(2026, 12, 23, 9, 0));
  ASSERT_EQ(Backup("2026-12-23"), kDone) << last_err_;
  EXPECT_EQ(root_.Read("backups/ORVANE.DAT.2026-12-23"), "DL1ABC;4     ");
  EXPECT_EQ(Copies().size(), 3u);
}

TEST_F(BackupTest, KeepsTheNewestSevenDays) {
  // Eight days where seven are kept: the run of the 17th already removes the copies of the 10th.
  for (int day = 10; day <= 17; ++day) ASSERT_EQ(Backup("2026-12-" + std::to_string(day)), kDone) << last_err_;
  // A bureau whose stations asked neither on the board nor by e-mail yet.
  ::unlink(root_.File("spool/NOTICES.DAT").c_str());
  ::unlink(root_.File("spool/MAILASK.DAT").c_str());
  // The days 11 to 18 are then present, eight again, so the 11th goes. A missing NOTICES.DAT or
  // MAILASK.DAT is told but is no failure, hence kDone.
  ASSERT_EQ(Backup("2026-12-18"), kDone) << last_err_;
  Names expected;
  for (const char* file : {"MAILASK.DAT", "NOTICES.DAT", "ORVANE.DAT"}) {
    // Days are counted over all files together: NOTICES.DAT and MAILASK.DAT have no copy of the
    // 18th, yet keep only the six from the 12th to the 17th.
    for (int day = 12; day <= 17; ++day) expected.push_back(std::string(file) + ".2026-12-" + std::to_string(day));
  }
  expected.push_back("ORVANE.DAT.2026-12-18");
  EXPECT_EQ(Copies(), expected);
  for (const char* file : {"NOTICES.DAT", "MAILASK.DAT"}) {
    EXPECT_NE(last_out_.find("no " + places_.SpoolDir + "/" + file + " to copy\n"), std::string::npos) << last_out_;
  }
  for (const char* file : {"ORVANE.DAT", "NOTICES.DAT", "MAILASK.DAT"}) {
    EXPECT_NE(last_out_.find(places_.BackupDir + "/" + file + ".2026-12-11 removed\n"), std::string::npos)
        << last_out_;
  }
}

// What an operator may leave at the database's name: never followed, never
// opened when it is no regular file, never copied. The other file is.
TEST_F(BackupTest, RefusesWhatIsNoPlainFileOfItsOwn) {
  const std::string secret = root_.File("secret");
  root_.Write("secret", "root's own");
  struct Case {
    const char* what;
    std::function<void(const char*)> plant;
    std::string reason;
  } cases[] = {
      {"link", [&](const char* at) { ::symlink(secret.c_str(), at); }, "is a symbolic link"},
      {"fifo", [](const char* at) { ::mkfifo(at, 0666); }, "is not a regular file"},
      {"hard link", [&](const char* at) { ::link(secret.c_str(), at); }, "has other names (hard links) as well"},
      {"sparse", [](const char* at) { ::close(::open(at, O_CREAT | O_WRONLY, 0664)), ::truncate(at, 1LL << 40); },
       "is larger than 4194304 bytes"},
      {"directory", [](const char* at) { ::mkdir(at, 0775); }, "is not a regular file"},
  };
  // The sparse file is 1 << 40 bytes long but takes up hardly any disk space; the limit for
  // ORVANE.DAT is 4 << 20 = 4194304. The fifo has no writer, so an ordinary blocking open for
  // reading would hang the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string database = root_.File("station/ORVANE.DAT");
    ::unlink(database.c_str());
    ::rmdir(database.c_str());
    c.plant(database.c_str());
    EXPECT_EQ(Backup("2026-12-23"), kFailed);
    EXPECT_EQ(last_err_, "qsl-bureau-backup: " + database + " " + c.reason + ": not copied\n");
    // One refused file does not stop the run: the two spool files are copied all the same.
    EXPECT_EQ(Copies(), (Names{"MAILASK.DAT.2026-12-23", "NOTICES.DAT.2026-12-23"}));
  }
}

TEST_F(BackupTest, RefusesADirectoryOfCopiesThatOthersMayWrite) {
  ::mkdir(places_.BackupDir.c_str(), 0777);
  ::chmod(places_.BackupDir.c_str(), 0777);
  // The chmod made the mode exactly 0777 whatever the umask; OpenCopies refuses it for the bits in
  // 022, before a kept file is read.
  EXPECT_EQ(Backup("2026-12-23"), kFailed);
  EXPECT_EQ(last_err_, "qsl-bureau-backup: " + places_.BackupDir +
                           " may be written by others than its owner; nothing copied\n");
  EXPECT_EQ(Copies(), Names{});
}

TEST_F(BackupTest, PutsADayBackWithTheOwnerAndModeOfTheFileItReplaces) {
  ASSERT_EQ(Backup("2026-12-22"), kDone) << last_err_;
  // The operator's purge, and a new station, after the copy.
  Write("station/ORVANE.DAT", "DL1ABC;3     ", 0660, UtcSeconds(2026, 12, 23, 10, 0));
  Write("spool/NOTICES.DAT", std::string(kStations) + "G4ABC       0 12-23-2026 ON \r\n", 0600,
        UtcSeconds(2026, 12, 23, 11, 0));
  Write("spool/MAILASK.DAT", "G4ABC       0 12-23-2026 ON  ann@example.net\r\n", 0600,
        UtcSeconds(2026, 12, 23, 11, 0));
  const ino_t purged = Status("station/ORVANE.DAT").st_ino;

  ASSERT_EQ(Restore({"2026-12-22"}), kDone) << last_err_;
  EXPECT_EQ(root_.Read("station/ORVANE.DAT"), kDatabase);
  EXPECT_EQ(root_.Read("spool/NOTICES.DAT"), kStations);
  const struct stat restored = Status("station/ORVANE.DAT");
  EXPECT_NE(restored.st_ino, purged);  // a new file, never written in place
  // 0660 comes from the file that stood there: the copy has 0640 and the default owner 0664, so
  // neither could be mistaken for it.
  EXPECT_EQ(restored.st_mode & 07777, 0660u);
  EXPECT_EQ(restored.st_uid, ::getuid());
  EXPECT_EQ(restored.st_mtime, UtcSeconds(2026, 12, 22, 15, 2));
  EXPECT_EQ(Status("spool/NOTICES.DAT").st_mode & 07777, 0600u);
  EXPECT_EQ(root_.Read("spool/MAILASK.DAT"), kMailAsked);
  EXPECT_EQ(Status("spool/MAILASK.DAT").st_mode & 07777, 0600u);
  EXPECT_EQ(Status("spool/MAILASK.DAT").st_mtime, UtcSeconds(2026, 12, 22, 20, 0));
  EXPECT_EQ(root_.Read("backups/ORVANE.DAT.before-restore"), "DL1ABC;3     ");
  EXPECT_EQ(root_.Read("backups/MAILASK.DAT.before-restore"), "G4ABC       0 12-23-2026 ON  ann@example.net\r\n");
  EXPECT_EQ(last_out_, "qsl-bureau-restore: " + places_.StationDir +
                           "/ORVANE.DAT is now the copy of 2026-12-22 (2 callsigns, changed 2026-12-22 15:02); the "
                           "file it replaced is kept as " +
                           places_.BackupDir + "/ORVANE.DAT.before-restore\nqsl-bureau-restore: " + places_.SpoolDir +
                           "/NOTICES.DAT is now the copy of 2026-12-22 (1 station, changed 2026-12-22 19:00); the "
                           "file it replaced is kept as " +
                           places_.BackupDir + "/NOTICES.DAT.before-restore\nqsl-bureau-restore: " + places_.SpoolDir +
                           "/MAILASK.DAT is now the copy of 2026-12-22 (2 subscriptions, changed 2026-12-22 20:00); "
                           "the file it replaced is kept as " +
                           places_.BackupDir + "/MAILASK.DAT.before-restore\n");

  // The restore undone: the database alone, as the operator left it.
  ASSERT_EQ(Restore({"before-restore", "orvane.dat"}), kDone) << last_err_;
  // The name was given in lower case and is still recognised. Only that file is touched, so the
  // two spool files keep the state of the 22nd.
  EXPECT_EQ(root_.Read("station/ORVANE.DAT"), "DL1ABC;3     ");
  EXPECT_EQ(root_.Read("spool/NOTICES.DAT"), kStations);
  EXPECT_EQ(root_.Read("spool/MAILASK.DAT"), kMailAsked);
  // The two have changed places: the copy is read into memory before the file it replaces is kept
  // under the same name, so a second undo would bring the 22nd back.
  EXPECT_EQ(root_.Read("backups/ORVANE.DAT.before-restore"), kDatabase);
}

// With nothing at the name there is no owner or mode to take over, so the defaults in places_
// apply: 0664 for the database, although its copy has 0640.
TEST_F(BackupTest, PutsAMissingFileBackAsThePackageMakesIt) {
  ASSERT_EQ(Backup("2026-12-22"), kDone) << last_err_;
  struct Case {
    std::string file;
    std::string bytes;
    mode_t mode;
    std::string told;
  } cases[] = {
      {"station/ORVANE.DAT", kDatabase, 0664, "2 callsigns, changed 2026-12-22 15:02"},
      {"spool/MAILASK.DAT", kMailAsked, 0600, "2 subscriptions, changed 2026-12-22 20:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ::unlink(root_.File(c.file).c_str());
    const std::string name = c.file.substr(c.file.find('/') + 1);
    ASSERT_EQ(Restore({"2026-12-22", name}), kDone) << last_err_;
    EXPECT_EQ(root_.Read(c.file), c.bytes);
    EXPECT_EQ(Status(c.file).st_mode & 07777, c.mode);
    // The line ends after the bracket: nothing was replaced, so no before-restore file is told.
    EXPECT_EQ(last_out_, "qsl-bureau-restore: " + root_.File(c.file) + " is now the copy of 2026-12-22 (" + c.told +
                             ")\n");
  }
}

// A link left at the name is neither written through nor replaced: what it
// stands for cannot be kept first, so nothing is put back.
TEST_F(BackupTest, PutsNothingBackOverALink) {
  ASSERT_EQ(Backup("2026-12-22"), kDone) << last_err_;
  root_.Write("elsewhere", "root's own");
  const std::string database = root_.File("station/ORVANE.DAT");
  ::unlink(database.c_str());
  ::symlink(root_.File("elsewhere").c_str(), database.c_str());
  // RestoreFile reads the standing file in order to keep it, is refused because of the link, and
  // returns before it places anything.
  EXPECT_EQ(Restore({"2026-12-22", "ORVANE.DAT"}), kFailed);
  EXPECT_EQ(last_err_, "qsl-bureau-restore: " + database +
                           " is a symbolic link: it cannot be kept, so it is not replaced\n");
  EXPECT_TRUE(S_ISLNK(Status("station/ORVANE.DAT").st_mode));
  EXPECT_EQ(root_.Read("elsewhere"), "root's own");
}

// A kastryn running on the database would write its table over the one put
// back; a request answered meanwhile would rewrite the old NOTICES.DAT over
// it. Their locks say so, and a restore holds them while it works.
TEST_F(BackupTest, PutsNothingBackWhileItsWritersHoldTheirLocks) {
  ASSERT_EQ(Backup("2026-12-22"), kDone) << last_err_;
  Write("station/ORVANE.DAT", "DL1ABC;9     ", 0664, UtcSeconds(2026, 12, 23, 10, 0));
  Write("spool/NOTICES.DAT", "", 0600, UtcSeconds(2026, 12, 23, 10, 0));
  Write("spool/MAILASK.DAT", "", 0600, UtcSeconds(2026, 12, 23, 10, 0));
  // The holder's record, user and time on a line each, which the message quotes. ORVANE.LCK is
  // left empty, so its messages name nobody.
  root_.Write("station/KASTRYN.LCK", "op\r\n12-23-2026 09:58\r\n");
  root_.Write("spool/ORVANE.LCK", "");
  const int kastryn = ::open(root_.File("station/KASTRYN.LCK").c_str(), O_RDONLY);
  const int turn = ::open(root_.File("spool/ORVANE.LCK").c_str(), O_RDONLY);
  // An flock belongs to the open file description, so these descriptors shut out the restore's own
  // open of the same files even within one process.
  ASSERT_EQ(::flock(kastryn, LOCK_EX), 0);
  ASSERT_EQ(::flock(turn, LOCK_EX), 0);
  // Told as 1 s, since the message divides by 1000; shorter than the default 5000 because the
  // restore tries a lock for each of the three files.
  places_.TurnWaitMillis = 1000;

  EXPECT_EQ(Restore({"2026-12-22"}), kFailed);
  EXPECT_EQ(last_err_, "qsl-bureau-restore: " + places_.StationDir +
                           "/KASTRYN.LCK stayed locked for 1 s (op since 12-23-2026 09:58): ORVANE.DAT not put "
                           "back\nqsl-bureau-restore: " +
                           places_.SpoolDir + "/ORVANE.LCK stayed locked for 1 s: NOTICES.DAT not put back\n" +
                           "qsl-bureau-restore: " + places_.SpoolDir +
                           "/ORVANE.LCK stayed locked for 1 s: MAILASK.DAT not put back\n");
  EXPECT_EQ(root_.Read("station/ORVANE.DAT"), "DL1ABC;9     ");
  EXPECT_EQ(root_.Read("spool/NOTICES.DAT"), "");
  EXPECT_EQ(root_.Read("spool/MAILASK.DAT"), "");

  ::close(kastryn);  // the write turn and the request's turn ended
  ::close(turn);
  // Closing the only descriptor dropped each flock. The lock files themselves remain, and their
  // mere presence holds nothing up.
  EXPECT_EQ(Restore({"2026-12-22"}), kDone) << last_err_;
  EXPECT_EQ(root_.Read("station/ORVANE.DAT"), kDatabase);
  EXPECT_EQ(root_.Read("spool/NOTICES.DAT"), kStations);
  EXPECT_EQ(root_.Read("spool/MAILASK.DAT"), kMailAsked);
}

TEST_F(BackupTest, ListsTheDaysAndRefusesBadCommandLines) {
  EXPECT_EQ(Restore({}), kDone);
  EXPECT_EQ(last_out_, "No copies in " + places_.BackupDir + " yet.\n");
  ASSERT_EQ(Backup("2026-12-22"), kDone) << last_err_;
  ::unlink(root_.File("spool/NOTICES.DAT").c_str());
  ASSERT_EQ(Backup("2026-12-23"), kDone) << last_err_;
  EXPECT_EQ(Restore({}), kDone);
  // Newest day first. The 23rd has no copy of NOTICES.DAT, so its line leaves that file out; the
  // dates are those of the files copied, hence 2026-12-22 on both lines.
  EXPECT_EQ(last_out_, "Copies in " + places_.BackupDir +
                           " (qsl-bureau-restore DAY puts a day back):\n"
                           "2026-12-23  ORVANE.DAT 2 callsigns, changed 2026-12-22 15:02; MAILASK.DAT 2 "
                           "subscriptions, changed 2026-12-22 20:00\n"
                           "2026-12-22  ORVANE.DAT 2 callsigns, changed 2026-12-22 15:02; NOTICES.DAT 1 station, "
                           "changed 2026-12-22 19:00; MAILASK.DAT 2 subscriptions, changed 2026-12-22 20:00\n");

  struct Case {
    Names args;
    int status;
    std::string err;
  } cases[] = {
      {{"../../etc/passwd"}, kUsage, "\"../../etc/passwd\" is no day such as 2026-12-23"},
      {{"2026-12-2x"}, kUsage, "\"2026-12-2x\" is no day such as 2026-12-23"},
      {{"2026-12-23", "KASTRYN.TXT"}, kUsage, "\"KASTRYN.TXT\" is not ORVANE.DAT, NOTICES.DAT or MAILASK.DAT"},
      {{"2026-12-01"}, kFailed, "no copies of 2026-12-01 in " + places_.BackupDir},
      {{"2026-12-23", "NOTICES.DAT"}, kFailed, "no copies of 2026-12-23 in " + places_.BackupDir},
  };
  // The first three are refused on their form alone, with kUsage. 2026-12-01 is well formed but
  // has no copies, and the 23rd has none of the file named, so both end in kFailed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(Restore(c.args), c.status);
    EXPECT_TRUE(last_err_.starts_with("qsl-bureau-restore: " + c.err)) << last_err_;
  }
  EXPECT_EQ(root_.Read("station/ORVANE.DAT"), kDatabase);
}

}  // namespace
}  // namespace backup
