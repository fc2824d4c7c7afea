/*
 * Turns a program's arguments into options, loads the settings they name, and makes the checks
 * that come before a run. ParseCommandLine and the Argument it builds share one index, so reading
 * a value also moves the loop on. The later functions stop at the first failure with one line on
 * `err`. What they had filled in by then may be partial, so a caller must not use it after false.
 */
#include "scheduled/command_line.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <utility>

#include "privileges/privileges.h"
#include "scheduled/database_file.h"
#include "spool/config.h"

namespace scheduled {

// Splits at the first "=": "--settings=a=b" gives the name "--settings" and the value "a=b". A
// word without the leading "--" keeps its "=" as part of the name. `args` and `index` are held,
// not copied, so both must outlive this object.
Argument::Argument(const std::vector<std::string>& args, size_t* index)
    : args_(args), index_(index), name_(args[*index]) {
  if (size_t equals = name_.find('='); name_.starts_with("--") && equals != std::string::npos) {
    value_ = name_.substr(equals + 1);
    name_.erase(equals);
  }
}

// A value written after "=" wins, even an empty one; otherwise the next argument is taken whatever
// it looks like, so "--settings --dry-run" names a file "--dry-run".
bool Argument::Value(std::string* value, std::string* error) {
  if (!value_) {
    if (*index_ + 1 >= args_.size()) {
      *error = name_ + " needs a value";
      return false;
    }
    // Moving the caller's index keeps its loop from reading the value again as an option. Storing
    // the value makes a second call return the same one without moving further.
    value_ = args_[++*index_];
  }
  *value = *value_;
  return true;
}

bool Argument::NoValue(std::string* error) const {
  if (value_) *error = name_ + " takes no value";
  return !value_;
}

// The common names are tried before `own`, so a program cannot redefine them. Options read before
// a bad argument stay set.
bool ParseCommandLine(const std::vector<std::string>& args, CommonOptions* options, const OwnOptions& own,
                      std::string* error) {
  constexpr std::pair<std::string_view, bool CommonOptions::*> kSwitches[] = {
      {"--help", &CommonOptions::Help},
      {"--version", &CommonOptions::Version},
      {"--dry-run", &CommonOptions::DryRun},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    // Kept whole for the error text, since Name() has lost any "=value".
    const std::string& given = args[i];
    Argument argument(args, &i);
    auto is_switch = [&](const auto& entry) { return entry.first == argument.Name(); };
    if (auto found = std::find_if(std::begin(kSwitches), std::end(kSwitches), is_switch);
        found != std::end(kSwitches)) {
      if (!argument.NoValue(error)) return false;
      options->*(found->second) = true;
    } else if (argument.Name() == "--settings") {
      if (!argument.Value(&options->SettingsFile, error)) return false;
      // Reached by "--settings=" as well as by an empty next argument; both count as a value
      // given, so Value() lets them through.
      if (options->SettingsFile.empty()) {
        *error = "--settings needs a file";
        return false;
      }
      // Lets LoadNamedSettings tell a file asked for, which must exist, from the default one,
      // which may be missing, even when both have the same path.
      options->SettingsNamed = true;
    } else if (OwnOption taken = own ? own(argument, error) : OwnOption::kUnknown; taken != OwnOption::kTaken) {
      // For kBad the text `own` has put in `error` is left as it is.
      if (taken == OwnOption::kUnknown) *error = "unknown argument \"" + given + "\"";
      return false;
    }
  }
  return true;
}

bool LoadNamedSettings(platform::Env& env, const CommonOptions& options, const char* program,
                       BureauSettings* settings, std::ostream& err) {
  if (options.SettingsNamed && !env.FileExists(options.SettingsFile)) {
    err << program << ": cannot read the settings file " << options.SettingsFile << "\n";
    return false;
  }
  // A file that is there must be read whole: a part of it, or none, would
  // post or send with settings the sysop did not write.
  platform::ReadOutcome outcome;
  *settings = LoadBureauSettings(env, options.SettingsFile, err, &outcome);
  // kMissing is let through: with the default file absent, the run goes on with the default
  // settings.
  if (outcome == platform::ReadOutcome::kUnreadable || outcome == platform::ReadOutcome::kTooLarge) {
    err << program << ": "
        << platform::ReadProblem(outcome, "the settings file " + options.SettingsFile, kSettingsLimit) << "\n";
    return false;
  }
  return true;
}

namespace {

// ORVANE.CNF is in the directory the program runs in; when not, the one
// line on `err` that every program of the board side gives.
bool ConfigHere(platform::Env& env, const char* program, std::ostream& err) {
  if (env.FileExists(spool::kConfigFile)) return true;
  err << program << ": " << spool::NoConfigText(spool::DirectoryText(env), kSpoolDir) << "\n";
  return false;
}

// Read whole (it is bounded).
bool WholeConfig(const spool::ResponderConfig& config, const char* program, std::ostream& err) {
  if (!config.TooLarge) return true;
  err << program << ": " << spool::kConfigFile << " is larger than " << spool::kConfigLimit << " bytes\n";
  return false;
}

// An own callsign that can stand on a message line.
bool UsableOwnCall(const std::string& own_call, const char* program, std::ostream& err) {
  if (PlainCallsign(own_call)) return true;
  err << program << ": " << spool::kConfigFile << " gives no usable own callsign (\"" << own_call
      << "\") on its first line\n";
  return false;
}

}  // namespace

// The file is looked for before it is read, and && stops at the first failed check, so a failure
// gives one line and not several.
bool ReadBoardSideConfig(platform::Env& env, const char* program, spool::ResponderConfig* config, std::ostream& err) {
  if (!ConfigHere(env, program, err)) return false;
  *config = spool::ReadConfig(env);
  return WholeConfig(*config, program, err) && UsableOwnCall(config->OwnCall, program, err);
}

// The configuration has to come first, because it names the database file.
bool ReadStationAndDatabase(platform::Env& env, const char* program, spool::ResponderConfig* config,
                            std::string* database, std::ostream& err) {
  if (!ReadBoardSideConfig(env, program, config, err)) return false;
  std::string problem;
  if (ReadDatabase(env, config->DatabaseFile, database, &problem)) return true;
  err << program << ": " << problem << "; nothing sent\n";
  return false;
}

// ProgramMain calls this before it makes the Env, so the run's own file work is done as the new
// user.
bool BecomeSpoolOwner(const char* program, std::ostream& err) {
  std::error_code ignored;
  // With the error_code form a current directory that cannot be told gives an empty path instead
  // of an exception; "." then stands in for it.
  std::string here = std::filesystem::current_path(ignored).string();
  std::string error;
  if (privileges::BecomeOwnerOf(here.empty() ? "." : here, &error)) return true;
  err << program << ": " << error << "; run it as the board side's user: cd " << QSL_SPOOL_DIR
      << " && runuser -u " << QSL_SERVER_USER << " -- " << program << "\n";
  return false;
}

}  // namespace scheduled
