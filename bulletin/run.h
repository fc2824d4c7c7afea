// One run of orvane-bulletin: the month's cards-waiting bulletin composed
// from the database and handed to the board through MAIL.IN.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "scheduled/command_line.h"
#include "scheduled/settings.h"

namespace platform {
class Env;
}

namespace bulletin {

using scheduled::kDone;
using scheduled::kFailed;
using scheduled::kUsage;

struct BulletinOptions : scheduled::CommonOptions {
  std::optional<std::string> To;  // normalised, as NormalAddress gives it
  std::optional<int> Min;
  std::optional<std::size_t> MaxBytes;
  bool Force = false;
};

// Reads the arguments after the program name; false with `error` set on a
// bad one.
bool ParseArguments(const std::vector<std::string>& args, BulletinOptions* options, std::string* error);

std::string UsageText();
std::string VersionText();

// Runs in the Env's directory (ORVANE.CNF, MAIL.IN, ORVANE.BUL). What was
// done goes to `out` (the bulletin itself with --dry-run), warnings and the
// one line of a failure to `err`. Returns the exit status.
int RunBulletin(platform::Env& env, const BulletinOptions& options, std::ostream& out, std::ostream& err);

}  // namespace bulletin
