/*
 * Reads the command line and carries out one run of the monthly bulletin, from settings to posted
 * text. RunBulletin gathers the settings, the station's configuration and the card list, then
 * checks ORVANE.BUL for bulletins of this month before it composes anything. The composed parts
 * are appended to MAIL.IN first and recorded in ORVANE.BUL afterwards, so a failed append leaves
 * no record that would block the next run. A dry run takes the same path up to the composed text,
 * but writes it to `out` and changes neither file.
 */
#include "bulletin/run.h"

#include <memory>

#include "bulletin/bid.h"
#include "bulletin/compose.h"
#include "bulletin/posted.h"
#include "database/card_list.h"
#include "database/date_text.h"
#include "platform/env.h"
#include "platform/text_reader.h"
#include "scheduled/database_file.h"
#include "spool/config.h"
#include "spool/mail_drop.h"
#include "spool/station_turn.h"

namespace bulletin {

namespace {

constexpr char kProgram[] = "orvane-bulletin";

// Gives the MM-YYYY form that begins the lines of ORVANE.BUL; the same text fills in the month in
// the title.
std::string MonthText(platform::Date date) { return database::TwoDigits(date.month) + "-" + std::to_string(date.year); }

// The configured lines as the board may take them: a blank before any
// "/EX" or "/AB" that it would read as the end of the bulletin.
std::vector<std::string> SafeLines(const std::vector<std::string>& lines) {
  // This happens before the bulletin is composed, so that the blanks added here are counted in the
  // sizes that decide the cut.
  std::vector<std::string> safe;
  for (const std::string& line : lines) safe.push_back(spool::BoardSafeLine(line));
  return safe;
}

// OwnCall serves as the sender in the "SB" line, in the title and as the start of the bulletin
// IDs.
struct Station {
  std::string OwnCall;
  std::string DatabaseFile;
};

// ORVANE.CNF's own callsign and database file; false, with the one line on
// `err`, when either is unusable.
bool ReadStation(platform::Env& env, Station* station, std::ostream& err) {
  spool::ResponderConfig config;
  if (!scheduled::ReadBoardSideConfig(env, kProgram, &config, err)) return false;
  station->OwnCall = config.OwnCall;
  station->DatabaseFile = config.DatabaseFile;
  // The configuration can be read successfully and still name no database, which this program
  // cannot do without.
  if (station->DatabaseFile.empty()) {
    err << kProgram << ": " << spool::kConfigFile << " names no database file on its second line\n";
    return false;
  }
  return true;
}

// Options given on the command line win over the settings file; one that was not given leaves the
// file's value. When `ok` comes back false the result is only a default object and must not be
// used.
scheduled::BureauSettings LoadSettings(platform::Env& env, const BulletinOptions& options, std::ostream& err, bool* ok) {
  scheduled::BureauSettings settings;
  *ok = scheduled::LoadNamedSettings(env, options, kProgram, &settings, err);
  if (!*ok) return {};
  if (options.To) settings.To = *options.To;
  if (options.Min) settings.Min = *options.Min;
  if (options.MaxBytes) settings.MaxBytes = *options.MaxBytes;
  return settings;
}

BulletinFrame FrameFor(const scheduled::BureauSettings& settings, const Station& station, const std::string& month) {
  BulletinFrame frame;
  frame.To = settings.To;
  frame.OwnCall = station.OwnCall;
  // The title is made safe after {call} and {month} are filled in, so that the check sees the text
  // the board will get.
  frame.Title = spool::BoardSafeLine(scheduled::ExpandTitle(settings.Title, station.OwnCall, month));
  frame.Before = SafeLines(settings.Before);
  frame.After = SafeLines(settings.After);
  frame.MaxBytes = settings.MaxBytes;
  return frame;
}

std::string BidList(const std::vector<std::string>& bids) {
  std::string text;
  for (const std::string& bid : bids) text += (text.empty() ? "" : " ") + bid;
  return text;
}

// Each Text runs from its own "SB" line to "/EX", so the parts can follow one another without a
// separator.
std::string Joined(const std::vector<Bulletin>& parts) {
  std::string text;
  for (const Bulletin& part : parts) text += part.Text;
  return text;
}

std::vector<std::string> BidsOf(const std::vector<Bulletin>& parts) {
  std::vector<std::string> bids;
  for (const Bulletin& part : parts) bids.push_back(part.Bid);
  return bids;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, BulletinOptions* options, std::string* error) {
  // Handles the options that belong to this program alone. For other names it answers kUnknown,
  // which leaves them to ParseCommandLine.
  auto own = [options](scheduled::Argument& argument, std::string* error) {
    const std::string& name = argument.Name();
    std::string value;
    long long number = 0;
    // Fetches the option's value and checks its range, both ends included; on success the result
    // is in `number`. It captures by reference and is used only within this call.
    auto count = [&](long long least, long long most) {
      if (!argument.Value(&value, error)) return false;
      if (scheduled::ParseCount(value, least, most, &number)) return true;
      *error = name + ": \"" + value + "\" is not a number from " + std::to_string(least) + " to " +
               std::to_string(most);
      return false;
    };
    if (name == "--force") {
      if (!argument.NoValue(error)) return scheduled::OwnOption::kBad;
      options->Force = true;
    } else if (name == "--to") {
      if (!argument.Value(&value, error)) return scheduled::OwnOption::kBad;
      // The normalized address is what gets stored, and an empty one means that the value was
      // refused.
      std::string address = scheduled::NormalAddress(value);
      if (address.empty()) {
        *error = "--to: \"" + value + "\" is not an address such as QSL or QSL@FRA";
        return scheduled::OwnOption::kBad;
      }
      options->To = address;
    } else if (name == "--min") {
      if (!count(1, 32767)) return scheduled::OwnOption::kBad;
      options->Min = static_cast<int>(number);
    } else if (name == "--max-bytes") {
      // A limit too small for a single row still passes here. ComposeBulletins refuses it later,
      // when the size of the frame and the width of the rows are known.
      if (!count(1, 10'000'000)) return scheduled::OwnOption::kBad;
      options->MaxBytes = static_cast<std::size_t>(number);
    } else {
      return scheduled::OwnOption::kUnknown;
    }
    return scheduled::OwnOption::kTaken;
  };
  return scheduled::ParseCommandLine(args, options, own, error);
}

// The spool directory and the settings path are taken from constants, but the defaults "QSL" and 1
// are written out in the text and must be kept in step by hand.
std::string UsageText() {
  return "usage: orvane-bulletin [--to QSL@FRA] [--dry-run] [--force] [--min N] [--max-bytes N]\n"
         "                       [--settings FILE]\n"
         "Posts the month's bulletin of the callsigns with QSL cards waiting, read from\n"
         "the database that ORVANE.CNF names, by adding it to the board's import file\n"
         "MAIL.IN; both files are in the current directory, the spool directory\n"
         "(" + std::string(scheduled::kSpoolDir) + ") of the board side. A second run in the same month\n"
         "posts nothing, unless --force.\n"
         "  --to ADDRESS      address of the bulletin (default from the settings: QSL)\n"
         "  --min N           list callsigns with at least N cards (default 1)\n"
         "  --max-bytes N     cut the list into bulletins of at most N bytes\n"
         "  --dry-run         write the bulletin to standard output, post nothing\n"
         "  --force           post again this month, under new bulletin IDs\n"
         "  --settings FILE   settings file (default " +
         std::string(scheduled::kDefaultSettingsPath) + ")\n";
}

std::string VersionText() { return "orvane-bulletin 1.2 (QSL bureau cards-waiting bulletin)\n"; }

int RunBulletin(platform::Env& env, const BulletinOptions& options, std::ostream& out, std::ostream& err) {
  bool settings_ok;
  const scheduled::BureauSettings settings = LoadSettings(env, options, err, &settings_ok);
  if (!settings_ok) return kFailed;
  Station station;
  if (!ReadStation(env, &station, err)) return kFailed;
  std::string database, problem;
  if (!scheduled::ReadDatabase(env, station.DatabaseFile, &database, &problem)) {
    err << kProgram << ": " << problem << "\n";
    return kFailed;
  }
  const CardList list = ListWaitingCards(database, settings.Min);
  database.clear();
  // An empty list ends the run before anything is recorded, so a later run in the same month can
  // still post once cards are waiting.
  if (list.Calls.empty()) {
    out << "No callsign has " << (settings.Min > 1 ? "at least " + std::to_string(settings.Min) + " cards" : "cards")
        << " waiting in " << station.DatabaseFile << ": no bulletin posted.\n";
    return kDone;
  }

  // The date is taken once, so that the month in the title and in ORVANE.BUL agrees with the one
  // in the bulletin IDs even if the month changes during the run.
  const platform::Date today = env.Today();
  const std::string month = MonthText(today);
  // Runs take turns with each other and with the responder from reading
  // what was posted to remembering the new bulletins. Without its turn the
  // run goes on: two runs at once post the same IDs, and the board takes
  // only the first.
  std::unique_ptr<platform::FileLock> turn = options.DryRun ? nullptr : spool::TakeStationTurn(env);
  // A dry run reads the file without a turn, since it writes nothing. For other runs `turn` stays
  // in scope until the function returns, which covers the append and the rewrite below.
  const PostedThisMonth posted = ReadPosted(env, month);
  if (!posted.Whole) {
    // Read in part, it could let this month's IDs be used again.
    err << kProgram << ": " << kPostedFile << " is larger than " << platform::kTextFileLimit << " bytes; nothing posted\n";
    return kFailed;
  }
  const bool again = !posted.Bids.empty();
  // A dry run passes even when the month is done, so the text can be looked at again; the note
  // about it comes further down.
  if (again && !options.Force && !options.DryRun) {
    out << "The bulletin of " << month << " was posted already (" << BidList(posted.Bids)
        << "): nothing posted. --force posts it again under new IDs.\n";
    return kDone;
  }
  // With --force the numbering goes on after the highest tag posted: after 3 comes 4, and with
  // nothing posted LastTag is 0 and the first tag is 1. Without it a dry run in a month already
  // posted shows IDs from tag 1 again.
  const int first_tag = options.Force ? posted.LastTag + 1 : 1;
  const Composition composition =
      ComposeBulletins(FrameFor(settings, station, month), list, SeriesFor(station.OwnCall, today, first_tag));
  if (!composition.Error.empty()) {
    err << kProgram << ": " << composition.Error << ": nothing posted\n";
    return kFailed;
  }

  const std::vector<Bulletin>& parts = composition.Parts;
  if (options.DryRun) {
    // The note goes to `err`, so that `out` carries nothing but the bulletin text.
    if (again && !options.Force) err << kProgram << ": the bulletin of " << month << " was posted already\n";
    out << Joined(parts);
    return kDone;
  }
  // All parts go into one append. This must come before RememberPosted: the other order could mark
  // the month as posted with no bulletin in MAIL.IN, and later runs would then refuse to post
  // without --force.
  if (!spool::AppendToMailIn(env, Joined(parts))) {
    err << kProgram << ": cannot add the bulletin to " << spool::kMailFile << ": nothing posted\n";
    return kFailed;
  }
  out << "Posted " << (parts.size() == 1 ? "the bulletin" : std::to_string(parts.size()) + " bulletins") << " to "
      << settings.To << " (" << BidList(BidsOf(parts)) << "): " << AmountText(list.Calls.size(), list.Cards)
      << ".\n";
  // The bulletins are already in MAIL.IN at this point, so a failure to record them gives a
  // warning but not kFailed. That status is returned only on paths where the append was not
  // reached or did not succeed.
  if (!RememberPosted(env, month, parts)) {
    err << kProgram << ": posted, but cannot write " << kPostedFile
        << ": a second run this month would post again under the same IDs, which the board refuses\n";
  }
  return kDone;
}

}  // namespace bulletin
