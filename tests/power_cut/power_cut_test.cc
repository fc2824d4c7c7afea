// A power cut after every single step of each write, for every way the disk
// may come back (see PowerCutEnv), then the program run again on what
// survived: what it had told as done is there, once, and nothing is done
// twice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "backup/run.h"
#include "bulletin/run.h"
#include "manager/console/testing/scripted_terminal.h"
#include "manager/testing/station.h"
#include "notices/run.h"
#include "platform/testing/power_cut_env.h"
#include "platform/testing/test_env.h"
#include "responder/run.h"

namespace {

using platform::testing::DiskImage;
using platform::testing::PowerCutEnv;
using platform::testing::TempDir;
using platform::testing::TestEnv;

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string At(const DiskImage& image, const std::string& name) {
  auto found = image.find(name);
  return found == image.end() ? "" : found->second;
}

// Runs `run` with the power cut after step 0, 1, 2 ... until a run ends
// before the cut; `check` gets each image the disk may come back with.
// The steps of a whole run are counted, so that a path that takes no
// step at all shows.
template <class Setup, class Run, class Check>
void CutAfterEveryStep(Setup setup, Run run, Check check) {
  int whole_run_steps = -1;
  for (int cut = 0; whole_run_steps < 0; ++cut) {
    ASSERT_LT(cut, 200) << "a write of more steps than expected";
    TempDir dir;
    setup(dir);
    TestEnv plain(dir);
    PowerCutEnv env(&plain, dir.path());
    env.cut_after = cut;
    const auto outcome = run(env, dir);
    if (!env.cut()) whole_run_steps = env.steps();
    for (const DiskImage& image : env.Images()) {
      PowerCutEnv::Restore(dir.path(), image);
      check(outcome, image, dir, env.cut(), "cut after step " + std::to_string(cut));
    }
  }
  EXPECT_GT(whole_run_steps, 0);
}

// --- orvane: a reply kept by an earlier run, the new reply, the count and
// the station remembered.

const char kConfig[] =
    "F6KQB\r\nORVANE.DAT\r\nDatabase of\r\nQSL report\r\nRequests:\r\nLookups:\r\nCards:\r\n"
    "1\r\nHello\r\n1\r\nCome and get them\r\n1\r\n73\r\n";
const char kMailBefore[] = "SP F6XYZ < F1ABC\r\nboard's own\r\n/EX\r\n\x1a\x1a";
const char kKept[] = "SP DL1AA < F6KQB\r\nkept for you\r\n/EX\r\n";
const char kReportBefore[] = "QSL report 12\r\nRequests: 41\r\nLookups: 80\r\nCards: 9\r\n";

std::string Request(const char* sender) {
  return std::string("SP QSL < ") + sender + "\nQSL?\nR:261223/0731Z @:F6KQB.FRPA.FRA.EU\r\n= f6abc\r\n\n/EX\n";
}

void SetUpStation(const TempDir& dir) {
  dir.Write("ORVANE.CNF", kConfig);
  dir.Write("ORVANE.DAT", manager::testing::Entries({"DL1AA;2", "F6ABC;5", "G4NOP;1"}));
  dir.Write("REQ", Request("G4NOP"));
  dir.Write("REQ2", Request("W1AW"));
  dir.Write("MAIL.IN", kMailBefore);
  dir.Write("QSL1226.RPT", kReportBefore);
  dir.Write("UNSENT.MSG", kKept);
}

// The machine as it starts again after the cut: every file on the disk was
// last changed before it started, so a lock the cut left is nobody's. (A
// file's time may run a tick ahead of time(), which reads the coarse clock.)
void Rebooted(TestEnv& env) { env.boot_seconds = static_cast<int64_t>(::time(nullptr)) + 2; }

int Requests(const std::string& report) {
  const size_t at = report.find("Requests: ");
  return at == std::string::npos ? 0 : std::stoi(report.substr(at + 10));
}

TEST(PowerCut, OrvaneSendsTheKeptReplyOnceAndNeverLosesAnAnsweredRequest) {
  CutAfterEveryStep(
      SetUpStation,
      [](PowerCutEnv& env, TempDir&) {
        std::ostringstream out;
        return responder::RunResponder(env, "REQ", out, out);
      },
      [](int status, const DiskImage& image, TempDir& dir, bool cut, const std::string& why) {
        // The run's own reply is there when it ended before the cut.
        const std::string mail = At(image, "MAIL.IN");
        EXPECT_LE(Occurrences(mail, "SP G4NOP @"), 1) << why;
        if (!cut) {
          EXPECT_EQ(status, 0) << why;
          EXPECT_EQ(Occurrences(mail, "SP G4NOP @"), 1) << why;
          EXPECT_EQ(Requests(At(image, "QSL1226.RPT")), 42) << why;
          EXPECT_NE(At(image, "NOTICES.DAT").find("G4NOP"), std::string::npos) << why;
        }
        // The next request, on what the disk kept, sends what is left once.
        // The kept reply is sent once, also where the cut left the board's
        // lock before it held anything: never twice, never lost.
        TestEnv next(dir);
        Rebooted(next);
        std::ostringstream out;
        EXPECT_EQ(responder::RunResponder(next, "REQ2", out, out), 0) << why;
        const std::string after = dir.Read("MAIL.IN");
        EXPECT_TRUE(after.starts_with(std::string(kMailBefore, sizeof kMailBefore - 3))) << why << "\n" << after;
        EXPECT_FALSE(dir.Exists("UNSENT.MSG")) << why;
        EXPECT_EQ(Occurrences(after, kKept), 1) << why << "\n" << after;
        EXPECT_LE(Occurrences(after, "SP G4NOP @"), 1) << why;
        EXPECT_EQ(Occurrences(after, "SP W1AW @"), 1) << why;
        EXPECT_EQ(Occurrences(after, "/EX\r\n"), 1 + 1 + Occurrences(after, "SP G4NOP @") + 1) << why;
        const int counted = Requests(dir.Read("QSL1226.RPT"));
        EXPECT_TRUE(counted == 42 || counted == 43) << why << ": " << counted;
        EXPECT_FALSE(dir.Exists("MAIL.lck")) << why;
      });
}

// --- orvane-notices: the notice in MAIL.IN and the told count in
// NOTICES.DAT.

const char kAskedBefore[] = "DL1AA       0 12-01-2026 ON \r\nF6ABC       5 12-01-2026 ON \r\n";
const char kAskedAfter[] = "DL1AA       2 12-01-2026 ON \r\nF6ABC       5 12-01-2026 ON \r\n";
const char kNotice[] = "SP DL1AA < F6KQB\r\n";

void SetUpNotices(const TempDir& dir) {
  SetUpStation(dir);
  ::unlink(dir.File("UNSENT.MSG").c_str());
  dir.Write("NOTICES.DAT", kAskedBefore);
  dir.Write("bulletin.conf", "notice-before = New cards:\n");
}

int RunNotices(platform::Env& env, const TempDir& dir) {
  notices::NoticeOptions options;
  options.SettingsFile = dir.File("bulletin.conf");
  std::ostringstream out;
  return notices::RunNotices(env, options, out, out);
}

TEST(PowerCut, NoticesAreToldOnceAndRecordedAsTold) {
  CutAfterEveryStep(
      SetUpNotices, [](PowerCutEnv& env, TempDir& dir) { return RunNotices(env, dir); },
      [](int status, const DiskImage& image, TempDir& dir, bool cut, const std::string& why) {
        const std::string mail = At(image, "MAIL.IN");
        EXPECT_LE(Occurrences(mail, kNotice), 1) << why;
        if (status == 0) {
          // Told as sent: the notice is on the disk, and so is the count.
          EXPECT_EQ(Occurrences(mail, kNotice), 1) << why << (cut ? " (told before the cut)" : "");
          EXPECT_EQ(At(image, "NOTICES.DAT"), kAskedAfter) << why;
        }
        // The next run after the machine started again tells what is left,
        // also where the cut left the board's lock before it held anything.
        TestEnv next(dir);
        Rebooted(next);
        EXPECT_EQ(RunNotices(next, dir), 0) << why;
        EXPECT_EQ(Occurrences(dir.Read("MAIL.IN"), kNotice), 1) << why << "\n" << dir.Read("MAIL.IN");
        EXPECT_EQ(dir.Read("NOTICES.DAT"), kAskedAfter) << why;
        EXPECT_FALSE(dir.Exists("MAIL.lck")) << why;
      });
}

// --- orvane-bulletin: the bulletin in MAIL.IN, then what was posted in
// ORVANE.BUL. A cut between the two posts it again under the same bulletin
// ID, which the board takes only once: never a second ID for the month.

const char kBulletinBid[] = "$F6KQB261201";

void SetUpBulletin(const TempDir& dir) {
  SetUpStation(dir);
  ::unlink(dir.File("UNSENT.MSG").c_str());
  dir.Write("bulletin.conf", "before = Cards for:\n");
}

int RunBulletin(platform::Env& env, const TempDir& dir) {
  bulletin::BulletinOptions options;
  std::string error;
  EXPECT_TRUE(bulletin::ParseArguments({"--settings", dir.File("bulletin.conf")}, &options, &error)) << error;
  std::ostringstream out;
  return bulletin::RunBulletin(env, options, out, out);
}

TEST(PowerCut, TheBulletinIsPostedUnderOneIdAndRemembered) {
  CutAfterEveryStep(
      SetUpBulletin, [](PowerCutEnv& env, TempDir& dir) { return RunBulletin(env, dir); },
      [](int status, const DiskImage& image, TempDir& dir, bool cut, const std::string& why) {
        if (!cut) {
          EXPECT_EQ(status, 0) << why;
          EXPECT_EQ(Occurrences(At(image, "MAIL.IN"), kBulletinBid), 1) << why;
          EXPECT_NE(At(image, "ORVANE.BUL").find(kBulletinBid + 1), std::string::npos) << why;
        }
        TestEnv next(dir);
        Rebooted(next);
        EXPECT_EQ(RunBulletin(next, dir), 0) << why;
        const std::string mail = dir.Read("MAIL.IN");
        const int posted = Occurrences(mail, kBulletinBid);
        EXPECT_TRUE(posted == 1 || posted == 2) << why << "\n" << mail;
        EXPECT_EQ(Occurrences(mail, "SB QSL"), posted) << why << ": a bulletin under another ID\n" << mail;
        EXPECT_EQ(Occurrences(dir.Read("ORVANE.BUL"), kBulletinBid + 1), 1) << why;
      });
}

// --- kastryn: a count changed in place, a new callsign, the save at exit;
// and the purge.

using manager::testing::Entries;
using manager::testing::Station;
using manager::testing::Stopped;
using manager::testing::ToldNotWritten;

// Kastryn's station directory is its Station's own: the power is cut on it.
template <class Run, class Check>
void CutKastrynAfterEveryStep(const std::string& database, Run run, Check check) {
  int whole_run_steps = -1;
  for (int cut = 0; whole_run_steps < 0; ++cut) {
    ASSERT_LT(cut, 200) << "a write of more steps than expected";
    Station station(database);
    PowerCutEnv env(&station.env, station.dir.path());
    env.cut_after = cut;
    std::optional<int16_t> capacity = manager::CheckTableCapacity(env, station.err);
    manager::Manager manager(station.console, env, capacity.value_or(0));
    manager.StartUp();
    const auto told = run(manager, station);
    if (!env.cut()) whole_run_steps = env.steps();
    for (const DiskImage& image : env.Images()) check(told, At(image, "ORVANE.DAT"), "cut after step " + std::to_string(cut));
  }
  EXPECT_GT(whole_run_steps, 0);
}

struct Told {
  bool in_place = false;  // the new count was told as written
  bool saved = false;     // leaving told nothing wrong
};

TEST(PowerCut, KastrynsCountAndSaveAreOnTheDiskOnceTold) {
  const std::string before = Entries({"DL1AA;1", "F6ABC;3", "W1AW;2"});
  const std::string in_place = Entries({"DL1AA;1", "F6ABC;9", "W1AW;2"});
  const std::string final = Entries({"DL1AA;1", "F6ABC;9", "G4XYZ;4", "W1AW;2"});
  CutKastrynAfterEveryStep(
      before,
      [](manager::Manager& manager, Station& station) {
        Told told;
        // A database that could not be read is never written: nothing to tell.
        const bool loaded = manager.state().EntryCount == 3;
        station.keys.TypeLine("F6ABC").TypeLine("9");
        told.in_place = !Stopped([&] { manager.RecordCard(); }) && manager.state().EntryCount == 3;
        station.keys.TypeLine("G4XYZ").TypeLine("4");
        Stopped([&] { manager.RecordCard(); });
        std::optional<int> status;
        told.saved = !Stopped([&] { status = manager.ExitProgram(); }) && status == 0 && !ToldNotWritten(station) &&
                     loaded;
        return told;
      },
      [&](const Told& told, const std::string& database, const std::string& why) {
        // Whole, and never older than what was told.
        EXPECT_TRUE(database == before || database == in_place || database == final) << why;
        if (told.in_place) {
          EXPECT_NE(database, before) << why;
        }
        if (told.saved) {
          EXPECT_EQ(database, final) << why;
        }
      });
}

TEST(PowerCut, KastrynsPurgeIsOnTheDiskOnceTold) {
  const std::string before = Entries({"Z;1", "M;0", "K;2"});
  const std::string purged = Entries({"K;2", "Z;1"});
  CutKastrynAfterEveryStep(
      before,
      [](manager::Manager& manager, Station& station) {
        const bool loaded = manager.state().EntryCount == 3;
        return loaded && !Stopped([&] { manager.PurgeZeroCounts(); }) && station.Row(25).find("NOT") == std::string::npos &&
               manager.state().EntryCount == 2;
      },
      [&](bool told, const std::string& database, const std::string& why) {
        EXPECT_TRUE(database == before || database == purged) << why;
        if (told) {
          EXPECT_EQ(database, purged) << why;
        }
      });
}

// --- The backup and the restore, root's copies through careful directories.

const char kDatabase[] = "DL1ABC;3     F5XYZ;0      ";
const char kNewer[] = "DL1ABC;4     F5XYZ;1      G4AAA;1      ";

backup::BureauPlaces PlacesIn(const TempDir& root) {
  backup::BureauPlaces places;
  places.StationDir = root.File("station");
  places.SpoolDir = root.File("spool");
  places.BackupDir = root.File("backups");
  places.DatabaseOwner = {::getuid(), ::getgid(), 0664, {}};
  places.NoticesOwner = {::getuid(), ::getgid(), 0600, {}};
  places.TurnWaitMillis = 0;
  return places;
}

void SetUpBureau(const TempDir& root) {
  for (const char* sub : {"station", "spool", "backups"}) ::mkdir(root.File(sub).c_str(), 0755);
  root.Write("station/ORVANE.DAT", kDatabase);
}

TEST(PowerCut, TheBackupsCopyIsOnTheDiskOnceTold) {
  CutAfterEveryStep(
      SetUpBureau,
      [](PowerCutEnv& env, TempDir& root) {
        std::ostringstream out, err;
        backup::MakeBackup(env, PlacesIn(root), "2026-12-23", out, err);
        return out.str();
      },
      [](const std::string& out, const DiskImage& image, TempDir&, bool, const std::string& why) {
        if (out.find("ORVANE.DAT (2 callsigns) copied to") != std::string::npos) {
          EXPECT_EQ(At(image, "backups/ORVANE.DAT.2026-12-23"), kDatabase) << why;
        }
        EXPECT_EQ(At(image, "station/ORVANE.DAT"), kDatabase) << why;
      });
}

TEST(PowerCut, TheRestoredFileAndTheOneItReplacedAreOnTheDiskOnceTold) {
  CutAfterEveryStep(
      [](const TempDir& root) {
        SetUpBureau(root);
        root.Write("backups/ORVANE.DAT.2026-12-22", kNewer);
      },
      [](PowerCutEnv& env, TempDir& root) {
        std::ostringstream out, err;
        backup::RestoreDay(env, PlacesIn(root), backup::RestoreRequest{"2026-12-22", {"ORVANE.DAT"}}, out, err);
        return out.str();
      },
      [](const std::string& out, const DiskImage& image, TempDir&, bool, const std::string& why) {
        const std::string database = At(image, "station/ORVANE.DAT");
        EXPECT_TRUE(database == kDatabase || database == kNewer) << why;
        if (out.find("is now the copy of 2026-12-22") != std::string::npos) {
          EXPECT_EQ(database, kNewer) << why;
          EXPECT_EQ(At(image, "backups/ORVANE.DAT.before-restore"), kDatabase) << why;
        }
        // What was put back can always be undone.
        if (database == kNewer) {
          EXPECT_EQ(At(image, "backups/ORVANE.DAT.before-restore"), kDatabase) << why;
        }
      });
}

}  // namespace
