/*
 * Reads the arguments in one pass from left to right and stops at the first bad one, with whatever
 * came before it already stored in options. A bad argument after --help is therefore still an
 * error.
 */
#include "web/options.h"

namespace web {

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--help") {
      options->Help = true;
    } else if (arg == "--version") {
      options->Version = true;
    } else if (arg == "--settings" || arg.starts_with("--settings=")) {
      std::string value;
      if (arg == "--settings") {
        if (k + 1 == args.size()) {
          *error = "--settings needs a file";
          return false;
        }
        // Steps over the value, so the loop does not take it for an argument of its own.
        value = args[++k];
      } else {
        // 11 is the length of "--settings=", so "--settings=a.conf" leaves "a.conf".
        value = arg.substr(11);
      }
      // Catches an empty value in either form, such as "--settings=".
      if (value.empty()) {
        *error = "--settings needs a file";
        return false;
      }
      // When the option is repeated, the last file counts.
      options->SettingsFile = value;
    } else {
      *error = "unknown argument \"" + arg + "\"";
      return false;
    }
  }
  return true;
}

std::string UsageText() {
  return std::string("usage: orvane-web [--settings FILE]\n"
                     "The QSL bureau's web pages, read-only: the lookup, the cards-waiting list\n"
                     "and the month's figures. Run by a web server as a FastCGI program, or as\n"
                     "plain CGI for one request; see orvane-web(8).\n"
                     "  --settings FILE   settings file (default ") +
         kDefaultSettingsPath +
         ")\n"
         "  --help            this text\n"
         "  --version         the version line\n";
}

std::string VersionText() { return "orvane-web 1.2 (QSL bureau web pages)\n"; }

}  // namespace web
