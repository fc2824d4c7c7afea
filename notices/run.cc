#include "notices/run.h"

#include <cstdio>
#include <memory>

#include "notices/pass.h"
#include "platform/env.h"
#include "scheduled/database_file.h"
#include "spool/asked.h"
#include "spool/config.h"
#include "spool/kept_replies.h"
#include "spool/mail_drop.h"
#include "spool/station_turn.h"

namespace notices {

namespace {

constexpr char kProgram[] = "orvane-notices";
// The responder holds the station directory's lock for milliseconds; the
// notices, which nobody waits for, may wait longer for it than it does.
constexpr int kTurnWaitMillis = 60000;

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Summary(const NoticePass& pass, bool dry_run) {
  std::string text = Counted(pass.Sent, "notice", "notices") + (dry_run ? " would be sent" : " sent");
  if (pass.Held > 0) text += ", " + std::to_string(pass.Held) + " left for the next run";
  if (pass.Forgotten > 0) text += ", " + Counted(pass.Forgotten, "station", "stations") + " forgotten";
  text += "; " + Counted(static_cast<int>(pass.Stations.size()), "station", "stations") + " remembered";
  return text;
}

// 0644, as chmod takes it.
std::string OctalMode(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, NoticeOptions* options, std::string* error) {
  return scheduled::ParseCommandLine(args, options, nullptr, error);
}

std::string UsageText() {
  return "usage: orvane-notices [--dry-run] [--settings FILE]\n"
         "Tells each station that asked the QSL server, by one private message, when\n"
         "more cards are waiting for it than its last answer or notice said. Runs in\n"
         "the spool directory (" +
         std::string(scheduled::kSpoolDir) +
         "): reads ORVANE.CNF and the stations\n"
         "that asked (NOTICES.DAT), appends the notices to MAIL.IN. The settings\n"
         "(notices, notice-months, notice-limit, notice-title, notice-before,\n"
         "notice-after) are read from FILE, by default " +
         std::string(scheduled::kDefaultSettingsPath) +
         ".\n"
         "  --dry-run        print the notices that would be sent; change nothing\n"
         "  --settings FILE  read the settings from FILE\n"
         "  --help, --version\n";
}

std::string VersionText() { return "orvane-notices 1.2 (QSL bureau cards-arrived notices)\n"; }

int RunNotices(platform::Env& env, const NoticeOptions& options, std::ostream& out, std::ostream& err) {
  scheduled::BureauSettings settings;
  if (!scheduled::LoadNamedSettings(env, options, kProgram, &settings, err)) return kFailed;
  if (!settings.Notices) {
    out << kProgram << ": notices are off in " << options.SettingsFile << "; nothing sent\n";
    return kDone;
  }
  spool::ResponderConfig config;
  if (!scheduled::ReadBoardSideConfig(env, kProgram, &config, err)) return kFailed;
  // Looked up in a database that is not there, every station would have
  // none waiting, be remembered so, and be told again once it is back.
  // Read once, whole and read-only; every station is looked up in it.
  std::string database, problem;
  if (!scheduled::ReadDatabase(env, config.DatabaseFile, &database, &problem)) {
    err << kProgram << ": " << problem << "; nothing sent\n";
    return kFailed;
  }

  // Requests answered meanwhile wait for the turn, so that none is lost from
  // the file and nobody is told twice. A dry run changes nothing and needs
  // no turn: NOTICES.DAT is only ever replaced whole.
  std::unique_ptr<platform::FileLock> turn;
  if (!options.DryRun) {
    turn = spool::TakeStationTurn(env, kTurnWaitMillis);
    if (!turn) {
      err << kProgram << ": " << spool::kStationTurnFile << " stayed locked for " << kTurnWaitMillis / 1000
          << " s; nothing sent\n";
      return kFailed;
    }
    // Replies that requests could not write meanwhile go out first.
    int kept_sent = 0;
    spool::DeliverOrKeep(env, "", &kept_sent);
    if (kept_sent > 0) {
      out << kProgram << ": " << kept_sent << " kept " << (kept_sent == 1 ? "reply" : "replies") << " sent\n";
    }
  }
  std::vector<spool::AskedStation> asked;
  std::string unreadable;
  uint32_t loose_mode = 0;
  if (!spool::LoadAskedStations(env, &asked, &unreadable, options.DryRun ? &loose_mode : nullptr)) {
    err << kProgram << ": " << unreadable << "; nothing sent, nothing changed\n";
    return kFailed;
  }
  const NoticePass pass = PassOverStations(env, config, settings, asked, database);
  if (options.DryRun) {
    out << pass.Mail;
    if (loose_mode != 0) {
      err << kProgram << ": " << spool::kAskedFile << " has mode " << OctalMode(loose_mode)
          << "; a real run makes it 0600\n";
    }
    err << kProgram << ": " << Summary(pass, true) << "\n";
    return kDone;
  }

  bool done = true;
  if (pass.Sent > 0) {
    // The new NOTICES.DAT is written first and renamed into place only once
    // the notices are in MAIL.IN, still under the board's lock; a failed
    // rename takes the notices back out. So the stations are remembered as
    // told exactly when they are, a power cut included (spool::SentRecord).
    std::string staged;
    done = spool::StageAskedStations(env, pass.Stations, &staged) &&
           spool::AppendToMailIn(env, pass.Mail, spool::SentRecord{"", staged, spool::kAskedFile});
    if (!done && !staged.empty()) env.RemovePath(staged);
  } else if (pass.Changed) {
    done = SaveAskedStations(env, pass.Stations);
  }
  if (!done) {
    if (pass.Sent > 0) {
      err << kProgram << ": the notices could not be written to " << spool::kMailFile << " and "
          << spool::kAskedFile << "; nothing sent, nothing changed\n";
    } else {
      err << kProgram << ": " << spool::kAskedFile << " could not be replaced; nothing changed\n";
    }
    return kFailed;
  }
  out << kProgram << ": " << Summary(pass, false) << "\n";
  return kDone;
}

}  // namespace notices
