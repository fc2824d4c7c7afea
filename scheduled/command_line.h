// What orvane-bulletin and orvane-notices have in common as programs: the
// exit statuses, the options --settings, --dry-run, --help and --version,
// the reading of "--name value" and "--name=value", main() itself with the
// change from root to the spool's owner, and the first checks of a run.
#pragma once

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "scheduled/settings.h"
#include "spool/config.h"

namespace scheduled {

// Exit statuses: done (also when there was nothing to post or send),
// failed, bad usage.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct CommonOptions {
  bool DryRun = false;
  std::string SettingsFile = kDefaultSettingsPath;
  bool SettingsNamed = false;  // given with --settings: it must be there
  bool Help = false;
  bool Version = false;
};

// The argument being read: "--name", "--name=value", or "--name" with its
// value in the next argument.
class Argument {
 public:
  Argument(const std::vector<std::string>& args, size_t* index);
  const std::string& Name() const { return name_; }
  // Its value; false, with `error` set, when none is given.
  bool Value(std::string* value, std::string* error);
  // For a switch: false, with `error` set, when it came with a value.
  bool NoValue(std::string* error) const;

 private:
  const std::vector<std::string>& args_;
  size_t* index_;
  std::string name_;
  std::optional<std::string> value_;
};

enum class OwnOption { kUnknown, kTaken, kBad };
// A program's own options: kUnknown for an argument that is none of them,
// kBad with `error` set for a bad one.
using OwnOptions = std::function<OwnOption(Argument& argument, std::string* error)>;

// Reads the arguments after the program name; false with `error` set on a
// bad one.
bool ParseCommandLine(const std::vector<std::string>& args, CommonOptions* options, const OwnOptions& own,
                      std::string* error);

// The settings the options name, the default file's when none is named
// (missing: the defaults). False, with the one line on `err`, when a file
// named with --settings is not there.
bool LoadNamedSettings(platform::Env& env, const CommonOptions& options, const char* program,
                       BureauSettings* settings, std::ostream& err);

// The package's spool directory, where the board side runs and ORVANE.CNF
// links to the bureau's settings.
inline constexpr char kSpoolDir[] = "/var/spool/qsl-bureau";

// ORVANE.CNF of the directory the program runs in, read as every program
// of the board side reads it: there, whole, with a usable own callsign;
// when not, false and the one line on `err`.
bool ReadBoardSideConfig(platform::Env& env, const char* program, spool::ResponderConfig* config, std::ostream& err);

// The same, and then the database it names, read whole and read-only into
// `database` (see ReadDatabase): what the notices look every station up
// in. False, with the one line on `err` ("...; nothing sent"), when either
// cannot be had.
bool ReadStationAndDatabase(platform::Env& env, const char* program, spool::ResponderConfig* config,
                            std::string* database, std::ostream& err);

// Started as root (a sysop's command by hand), becomes the owner of the
// current directory, the board's spool, for good, as the board's server
// does: so nothing the run writes there is left root's, for the next
// request's reply to fail on. Where that directory is root's, or the change
// fails: false, with one line on `err` naming the command to use.
bool BecomeSpoolOwner(const char* program, std::ostream& err);

// The whole of a program's main(): a bad command line is told on stderr
// with the usage; --help and --version are answered; else the run in the
// current directory.
template <typename Options>
int ProgramMain(int argc, char** argv, const char* program,
                bool (*parse)(const std::vector<std::string>&, Options*, std::string*), std::string (*usage)(),
                std::string (*version)(), int (*run)(platform::Env&, const Options&, std::ostream&, std::ostream&)) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  std::string error;
  if (!parse(args, &options, &error)) {
    std::cerr << program << ": " << error << "\n" << usage();
    return kUsage;
  }
  if (options.Help || options.Version) {
    std::cout << (options.Help ? usage() : version());
    return kDone;
  }
  if (!BecomeSpoolOwner(program, std::cerr)) return kFailed;
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(".");
  return run(*env, options, std::cout, std::cerr);
}

}  // namespace scheduled
