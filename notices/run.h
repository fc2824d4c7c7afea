// One run of orvane-notices: every station that asked and has more cards
// waiting than it was last told gets one private message through MAIL.IN.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "scheduled/command_line.h"

namespace platform {
class Env;
}

namespace notices {

// --dry-run, --settings, --help and --version: no option of its own.
using NoticeOptions = scheduled::CommonOptions;

using scheduled::kDone;
using scheduled::kFailed;
using scheduled::kUsage;

// Reads the arguments after the program name; false with `error` set on a
// bad one.
bool ParseArguments(const std::vector<std::string>& args, NoticeOptions* options, std::string* error);

std::string UsageText();
std::string VersionText();

// Runs in the Env's directory (ORVANE.CNF, NOTICES.DAT, MAIL.IN), holding
// the station directory's lock from reading NOTICES.DAT to replacing it.
// The notices and NOTICES.DAT change together or not at all. What was done
// goes to `out` (with --dry-run, the notices themselves, and nothing is
// changed), warnings and the one line of a failure to `err`. Returns the
// exit status.
int RunNotices(platform::Env& env, const NoticeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace notices
