// The bisection over the database, in memory (FindEntry) and on disk
// (LookupCount). Both run the same steps, so that a table or file out of
// order finds or misses the same entries either way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "database/entry.h"

namespace platform {
class Env;
}

namespace database {

// Reads entry `index` (1-based) into `entry`; false when it cannot be read,
// in which case the bisection compares whatever `entry` holds.
using ProbeEntry = std::function<bool(int32_t index, QslEntry& entry)>;

// Searches entries 1 to n for `key`. Returns the index found, or minus the
// last index probed, or 0 when n is 0. `probed`, when given, receives the
// entry last read (the match on success).
int32_t Bisect(int32_t n, std::string_view key, const ProbeEntry& probe, QslEntry* probed = nullptr);

// Searches table entries 1 to entry_count; `table` points at entry 1.
// The callsign is already trimmed and upper-cased.
int16_t FindEntry(const QslEntry* table, int32_t entry_count, std::string_view callsign);

struct LookupResult {
  int32_t position = 0;  // as Bisect
  int16_t count = 0;     // count of the entry found, 0 when none
  // Why the file could not be read (a lease, not a regular file, no right
  // to read it); empty when it was read, or is missing, which is an empty
  // database.
  std::string unreadable;
};

// Searches the database file `file_name` on disk by positioned 13-byte reads.
// Opens the file for reading only, without waiting (creating it empty when
// missing, but never through a symbolic link), and closes it again.
LookupResult LookupCount(platform::Env& env, const std::string& file_name, std::string_view callsign);

}  // namespace database
