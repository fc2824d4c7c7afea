// ORVANE.CNF: the responder's settings, read once per run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {
class Env;
class TextReader;
}  // namespace platform

namespace spool {

inline constexpr char kConfigFile[] = "ORVANE.CNF";
// Far more than any station's texts; a file beyond it is read no further.
inline constexpr size_t kConfigLimit = 64 * 1024;

struct ResponderConfig {
  std::string OwnCall;          // upper-cased
  std::string DatabaseFile;     // the rest as written
  std::string AsOfText;         // empty: no database-date line
  std::string ReportTitle;
  std::string RequestsCaption;
  std::string LookupsCaption;
  std::string CardsCaption;
  std::vector<std::string> HeaderLines;
  std::vector<std::string> FoundLines;
  std::vector<std::string> ClosingLines;
  bool TooLarge = false;  // more than kConfigLimit bytes: only those were read
};

// The next line that does not begin with "#"; an empty line is a value.
// Empty at the end of the file.
std::string ReadConfigLine(platform::TextReader& reader);

// Reads ORVANE.CNF (or the file at `path`); a missing or short file gives
// empty values and empty groups. Whatever follows the last group is never
// read.
ResponderConfig ReadConfig(platform::Env& env, const std::string& path = kConfigFile);

// What every program of the board side says, after its name, when it finds
// no ORVANE.CNF in `directory`, where it runs; and where it should run,
// when that is another directory than `spool`.
std::string NoConfigText(const std::string& directory, const std::string& spool);

// The Env's directory, absolute, as the sysop names it: "/station" rather
// than "/station/.".
std::string DirectoryText(platform::Env& env);

}  // namespace spool
