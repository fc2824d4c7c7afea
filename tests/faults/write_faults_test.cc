// Each write the programs make, failed at each of its steps in turn: once
// for good from the n-th step of a kind on (a full disk), once at the n-th
// step alone (a passing error). What is left on disk must be whole, and a
// failure must never pass for a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manager/console/testing/scripted_terminal.h"
#include "manager/testing/station.h"
#include "notices/run.h"
#include "platform/testing/test_env.h"
#include "responder/run.h"

namespace {

using platform::testing::Fault;
using platform::testing::TempDir;
using platform::testing::TestEnv;
using Names = std::vector<std::string>;

constexpr Fault kAllFaults[] = {Fault::kOpen, Fault::kShortWrite, Fault::kNoSpace,
                                Fault::kSync, Fault::kClose,      Fault::kRename};

struct Injection {
  Fault fault;
  int after;  // steps of the kind that go through first
  bool once;
};

std::string Describe(const Injection& in, const std::string& file) {
  std::ostringstream text;
  text << "fault " << static_cast<int>(in.fault) << (in.once ? " once" : " from") << " step " << in.after << " on "
       << file;
  return text.str();
}

// Calls `run` for every fault, both ways, at step 0, 1, 2 ... until the
// fault no longer hits: every step of the write has failed once.
void ForEachInjection(const std::function<int(const Injection&)>& run) {
  for (Fault fault : kAllFaults) {
    for (bool once : {false, true}) {
      for (int after = 0;; ++after) {
        ASSERT_LT(after, 50) << "a write of more steps than expected";
        if (run(Injection{fault, after, once}) == 0) break;
      }
    }
  }
}

void Inject(TestEnv& env, const Injection& in, const std::string& file) {
  env.fault = in.fault;
  env.fault_after = in.after;
  env.fault_once = in.once;
  env.fault_file = file;
}

// --- The responder: the reply appended to MAIL.IN, the report replaced.

const char kConfig[] =
    "F6KQB\r\nORVANE.DAT\r\nDatabase of\r\nQSL report\r\nRequests:\r\nLookups:\r\nCards:\r\n"
    "1\r\nHello\r\n1\r\nCome and get them\r\n1\r\n73\r\n";
const char kRequest[] = "SP QSL < G4NOP\nQSL?\nR:261223/0731Z @:F6KQB.FRPA.FRA.EU\r\n= f6abc dl1aa\r\n\n/EX\n";
// The board's own message, and end-of-file marks that a reply overwrites.
const char kMailBefore[] = "SP F6XYZ < F1ABC\r\nboard's own\r\nhello\r\n/EX\r\n\x1a\x1a";
const char kReportBefore[] = "QSL report 12\r\nRequests: 41\r\nLookups: 80\r\nCards: 9\r\n";
// The stations that asked before; G4NOP is added by the run.
const char kAskedBefore[] = "DL1AA       2 11-30-2026 ON \r\n";
const char kAskedAfter[] = "DL1AA       2 11-30-2026 ON \r\nG4NOP       1 12-23-2026 ON \r\n";

void SetUpStation(const TempDir& dir) {
  dir.Write("ORVANE.CNF", kConfig);
  dir.Write("ORVANE.DAT", manager::testing::Entries({"DL1AA;2", "F6ABC;5", "G4NOP;1"}));
  dir.Write("REQ", kRequest);
  dir.Write("MAIL.IN", kMailBefore);
  dir.Write("QSL1226.RPT", kReportBefore);
  dir.Write("NOTICES.DAT", kAskedBefore);
}

struct Outcome {
  std::string mail, report, asked;
};

Outcome FaultlessRun() {
  TempDir dir;
  SetUpStation(dir);
  TestEnv env(dir);
  std::ostringstream out;
  EXPECT_EQ(responder::RunResponder(env, "REQ", out, out), 0);
  return {dir.Read("MAIL.IN"), dir.Read("QSL1226.RPT"), dir.Read("NOTICES.DAT")};
}

TEST(ResponderWriteFaults, MailInReportAndAskedStationsAreWholeAndAFailedReplyFailsTheRun) {
  const Outcome after = FaultlessRun();
  ASSERT_NE(after.mail, kMailBefore);
  ASSERT_NE(after.report, kReportBefore);
  ASSERT_EQ(after.asked, kAskedAfter);
  for (const std::string file : {"MAIL.IN", "QSL1226.RPT", "NOTICES.DAT"}) {
    ForEachInjection([&](const Injection& in) {
      TempDir dir;
      SetUpStation(dir);
      TestEnv env(dir);
      Inject(env, in, file);
      std::ostringstream out;
      const int status = responder::RunResponder(env, "REQ", out, out);
      const std::string why = Describe(in, file);
      const std::string mail = dir.Read("MAIL.IN"), report = dir.Read("QSL1226.RPT");
      const std::string asked = dir.Read("NOTICES.DAT");
      const bool kept = status == responder::kReplyKept;
      if (kept) {
        // The reply waits whole for the next run, counted and remembered.
        EXPECT_EQ(mail, kMailBefore) << why;
        EXPECT_TRUE(dir.Read("UNSENT.MSG").starts_with("SP ") && dir.Read("UNSENT.MSG").ends_with("\r\n/EX\r\n"))
            << why;
        EXPECT_EQ(report, after.report) << why;
        EXPECT_EQ(asked, after.asked) << why;
      } else if (status == 0) {
        EXPECT_EQ(mail, after.mail) << why;
        EXPECT_TRUE(report == after.report || report == kReportBefore) << why << "\n" << report;
        EXPECT_TRUE(asked == after.asked || asked == kAskedBefore) << why << "\n" << asked;
      } else {
        // Nothing of the reply, the board's message untouched, nothing counted
        // and nobody remembered.
        EXPECT_EQ(status, 1) << why;
        EXPECT_EQ(mail, kMailBefore) << why;
        EXPECT_EQ(report, kReportBefore) << why;
        EXPECT_EQ(asked, kAskedBefore) << why;
      }
      if (env.faults_hit > 0 && file == "MAIL.IN") {
        EXPECT_EQ(status, responder::kReplyKept) << why;
      } else if (env.faults_hit > 0 && file == "NOTICES.DAT") {
        // The reply went out and was counted; the sender is not remembered.
        EXPECT_EQ(status, 0) << why;
        EXPECT_EQ(report, after.report) << why;
        EXPECT_EQ(asked, kAskedBefore) << why;
      } else if (env.faults_hit > 0) {
        // The reply went out; the report keeps last run's counts.
        EXPECT_EQ(status, 0) << why;
        EXPECT_EQ(report, kReportBefore) << why;
      }
      Names files{"MAIL.IN", "NOTICES.DAT", "ORVANE.CNF", "ORVANE.DAT", "ORVANE.LCK", "QSL1226.RPT", "REQ"};
      if (kept) files.push_back("UNSENT.MSG");
      EXPECT_EQ(dir.List(), files) << why;
      return env.faults_hit;
    });
  }
}

// --- The notices: appended to MAIL.IN together with the new NOTICES.DAT.

// DL1AA has two cards more than it was told, F6ABC fewer, G4NOP has not
// asked for over a year.
const char kNoticesAskedBefore[] =
    "DL1AA       0 12-01-2026 ON \r\nF6ABC       9 12-01-2026 ON \r\nG4NOP       0 11-30-2025 ON \r\n";

void SetUpNotices(const TempDir& dir) {
  SetUpStation(dir);
  dir.Write("NOTICES.DAT", kNoticesAskedBefore);
  dir.Write("bulletin.conf", "notice-before = New cards:\n");
}

int RunNotices(TestEnv& env, const TempDir& dir, std::ostringstream& err) {
  notices::NoticeOptions options;
  options.SettingsFile = dir.File("bulletin.conf");
  std::ostringstream out;
  return notices::RunNotices(env, options, out, err);
}

TEST(NoticesWriteFaults, TheNoticesAndTheToldCountsChangeTogetherOrNotAtAll) {
  Outcome after;
  {
    TempDir dir;
    SetUpNotices(dir);
    TestEnv env(dir);
    std::ostringstream err;
    ASSERT_EQ(RunNotices(env, dir, err), 0) << err.str();
    after = {dir.Read("MAIL.IN"), "", dir.Read("NOTICES.DAT")};
  }
  ASSERT_EQ(after.mail, std::string(kMailBefore, sizeof kMailBefore - 3) +
                            "SP DL1AA < F6KQB\r\nQSL cards waiting at F6KQB\r\nNew cards:\r\n"
                            "DL1AA            2 QSL\r\n/EX\r\n");
  ASSERT_EQ(after.asked, "DL1AA       2 12-01-2026 ON \r\nF6ABC       5 12-01-2026 ON \r\n");

  for (const std::string file : {"MAIL.IN", "NOTICES.DAT"}) {
    ForEachInjection([&](const Injection& in) {
      TempDir dir;
      SetUpNotices(dir);
      TestEnv env(dir);
      Inject(env, in, file);
      std::ostringstream err;
      const int status = RunNotices(env, dir, err);
      const std::string why = Describe(in, file);
      const std::string mail = dir.Read("MAIL.IN"), asked = dir.Read("NOTICES.DAT");
      EXPECT_EQ(status, env.faults_hit > 0 ? 1 : 0) << why;
      if (status == 0) {
        EXPECT_EQ(mail, after.mail) << why;
        EXPECT_EQ(asked, after.asked) << why;
      } else {
        EXPECT_EQ(mail, kMailBefore) << why;
        EXPECT_EQ(asked, kNoticesAskedBefore) << why;
        EXPECT_NE(err.str(), "") << why;
      }
      EXPECT_EQ(dir.List(), (Names{"MAIL.IN", "NOTICES.DAT", "ORVANE.CNF", "ORVANE.DAT", "ORVANE.LCK", "QSL1226.RPT", "REQ",
                                   "bulletin.conf"}))
          << why;

      // The next run, with the disk well again, sends what was not sent.
      const int hits = env.faults_hit;
      env.fault = Fault::kNone;
      EXPECT_EQ(RunNotices(env, dir, err), 0) << why;
      EXPECT_EQ(dir.Read("MAIL.IN"), after.mail) << why;
      EXPECT_EQ(dir.Read("NOTICES.DAT"), after.asked) << why;
      return hits;
    });
  }
}

// --- The manager: ORVANE.DAT rewritten whole or one entry in place, and
// the printer.

using manager::testing::Entries;
using manager::testing::Station;
using manager::testing::Stopped;
using manager::testing::ToldNotWritten;

bool NoTemporaryFile(const Station& station) {
  Names names = station.dir.List();
  return std::all_of(names.begin(), names.end(), [](const std::string& name) { return name[0] != '.'; });
}

// Every change rewrites ORVANE.DAT whole, through a temporary file: the
// previous file survives any failure whole and nothing is left beside it,
// the operator is told, and the table is the file's again, so the next
// change once writing works again starts from what the file holds.
TEST(ManagerWriteFaults, RecordingRewritesTheFileWholeOrNotAtAll) {
  const std::string before = Entries({"DL1AA;1", "F6ABC;3", "W1AW;2"});
  const std::string changed = Entries({"DL1AA;1", "F6ABC;9", "W1AW;2"});
  auto with_new_callsign = [](const std::string& file) { return file.substr(0, 26) + Entries({"G4XYZ;4"}) + file.substr(26); };
  std::set<Fault> failed;  // the steps of the rewrite that failed
  ForEachInjection([&](const Injection& in) {
    Station station(before);
    const std::string why = Describe(in, "ORVANE.DAT");
    Inject(station.env, in, "ORVANE.DAT");
    manager::Manager& manager = station.StartUp();
    EXPECT_EQ(manager.state().EntryCount, 3) << why;

    station.keys.TypeLine("F6ABC").TypeLine("9");
    const int hits_before = station.env.faults_hit;
    const bool told = Stopped([&] { manager.RecordCard(); });
    EXPECT_EQ(told, ToldNotWritten(station)) << why;
    EXPECT_EQ(told, station.env.faults_hit > hits_before) << why;
    if (told) failed.insert(in.fault);
    EXPECT_TRUE(NoTemporaryFile(station)) << why;
    EXPECT_EQ(station.Database(), told ? before : changed) << why;

    station.env.fault = Fault::kNone;
    station.keys.TypeLine("G4XYZ").TypeLine("4");
    manager.RecordCard();
    const std::string final = with_new_callsign(told ? before : changed);
    EXPECT_EQ(station.Database(), final) << why;
    std::optional<int> status;
    EXPECT_FALSE(Stopped([&] { status = manager.ExitProgram(); })) << why;
    EXPECT_EQ(status, std::optional<int>(0)) << why;
    EXPECT_EQ(station.Database(), final) << why;
    return station.env.faults_hit;
  });
  // The rewrite makes the temporary file, writes it, flushes and closes it
  // and renames it into place; each of these steps was made to fail above.
  EXPECT_EQ(failed, (std::set<Fault>{Fault::kOpen, Fault::kShortWrite, Fault::kNoSpace, Fault::kSync, Fault::kClose,
                                     Fault::kRename}));
}

// The purge rewrites the table whole at once, or leaves the file as it was
// for the next purge.
TEST(ManagerWriteFaults, PurgeRewrite) {
  const std::string before = Entries({"Z;1", "M;0", "K;2"});
  const std::string final = Entries({"K;2", "Z;1"});
  ForEachInjection([&](const Injection& in) {
    Station station(before);
    const std::string why = Describe(in, "ORVANE.DAT");
    Inject(station.env, in, "ORVANE.DAT");
    manager::Manager& manager = station.StartUp();

    const bool told = Stopped([&] { manager.PurgeZeroCounts(); });
    EXPECT_TRUE(told || station.Row(25).find("NOT") == std::string::npos) << why;
    EXPECT_TRUE(NoTemporaryFile(station)) << why;
    EXPECT_EQ(station.Database(), told ? before : final) << why;

    station.env.fault = Fault::kNone;
    manager.PurgeZeroCounts();
    EXPECT_EQ(station.Database(), final) << why;
    return station.env.faults_hit;
  });
}

// A listing of several runs of printer output. After the first run that
// PRN does not take, the rest of the listing is not sent: PRN holds what it
// held and the start of the listing, with no hole in it, and the operator
// is told that the printout is incomplete.
TEST(ManagerWriteFaults, PrinterGetsTheStartOfTheListingAndTheOperatorIsTold) {
  const std::string database = manager::testing::NumberedEntries(2500);
  const std::string earlier = "an earlier printout\f";
  std::string listing;
  {
    Station station(database);
    station.StartUp().PrintListing();
    listing = station.dir.Read("PRN");
    ASSERT_GT(listing.size(), 2u * 16 * 1024);
  }
  ForEachInjection([&](const Injection& in) {
    Station station(database);
    station.dir.Write("PRN", earlier);
    Inject(station.env, in, "PRN");
    manager::Manager& manager = station.StartUp();
    const bool told = Stopped([&] { manager.PrintListing(); });
    const std::string why = Describe(in, "PRN");
    const std::string printed = station.dir.Read("PRN");
    EXPECT_EQ(printed.substr(0, earlier.size()), earlier) << why;
    const std::string sent = printed.substr(std::min(earlier.size(), printed.size()));
    EXPECT_EQ(sent, listing.substr(0, sent.size())) << why << ": " << sent.size() << " bytes sent";
    EXPECT_EQ(told, station.env.faults_hit > 0) << why;
    EXPECT_EQ(told, station.Row(25).find("PRINTOUT INCOMPLETE") != std::string::npos) << why;
    if (!told) {
      EXPECT_EQ(sent, listing) << why;
    } else if (in.fault != Fault::kClose) {
      EXPECT_LT(sent.size(), listing.size()) << why;
    }
    EXPECT_EQ(station.Database(), database) << why;
    return station.env.faults_hit;
  });
}

}  // namespace
