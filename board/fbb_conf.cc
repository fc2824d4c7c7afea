/*
 * Scans the board's configuration line by line for two keys and passes their values through
 * BoardCallsign, so a field of the result is either a well-formed callsign or empty. Unknown keys
 * and lines without "=" are skipped.
 */
#include "board/fbb_conf.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "board/failure_notice.h"

namespace board {

namespace {

// The carriage return is trimmed too, so files with CR LF line ends read the same.
std::string_view Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

BoardIdentity ReadBoardIdentity(const std::string& fbb_conf) {
  BoardIdentity identity;
  std::ifstream in(fbb_conf);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = Trim(text.substr(0, equals));
    // Split at the first "=" only; a later one stays in the value.
    std::string_view value = Trim(text.substr(equals + 1));
    if (SameKey(key, "sysop")) {
      // The last line with a key wins, even when its value is no callsign: that empties what an
      // earlier line had set.
      identity.Sysop = BoardCallsign(value);
    } else if (SameKey(key, "callsign")) {
      // F6KQB.FRPA.FRA.EU, or F6KQB-1: the callsign alone.
      identity.Callsign = BoardCallsign(value.substr(0, value.find_first_of(".-")));
    }
  }
  return identity;
}

std::string FbbConfPath() {
  const char* set = std::getenv("FBBCONF");
  // A variable set to nothing counts as unset.
  return set != nullptr && *set != '\0' ? set : kDefaultFbbConf;
}

}  // namespace board
