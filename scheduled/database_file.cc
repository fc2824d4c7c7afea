/*
 * Gives the scheduled programs the whole database in memory and looks up counts in it.
 * ReadDatabase fills the byte string within a fixed bound, and CountIn then searches those bytes
 * without touching the file again.
 */
#include "scheduled/database_file.h"

#include <cstring>

#include "database/numbers.h"
#include "database/search.h"
#include "platform/bounded_read.h"
#include "platform/env.h"

namespace scheduled {

bool ReadDatabase(platform::Env& env, const std::string& name, std::string* bytes, std::string* problem) {
  bytes->clear();
  if (name.empty()) {
    *problem = "no database file named";
    return false;
  }
  const platform::ReadOutcome outcome = platform::ReadFileUpTo(env, name, kMaxDatabaseBytes, bytes);
  if (outcome == platform::ReadOutcome::kRead) return true;
  // A failed read may leave a part of the file behind, which must not pass for a smaller database.
  bytes->clear();
  if (outcome == platform::ReadOutcome::kTooLarge) {
    *problem = "the database " + name + " holds more than " + std::to_string(kLargestTable) + " entries (" +
               std::to_string(kMaxDatabaseBytes) + " bytes)";
  } else {
    *problem = "cannot read the database " + name;
  }
  return false;
}

int16_t CountIn(std::string_view database_bytes, std::string_view callsign) {
  const std::string key = database::EntryKey(callsign);
  // The division drops an unfinished last entry: 28 bytes at 13 an entry make n = 2.
  const auto n = static_cast<int32_t>(database_bytes.size() / database::kEntrySize);
  database::QslEntry found;
  const int32_t position = database::Bisect(
      n, key,
      [database_bytes](int32_t index, database::QslEntry& entry) {
        // Bisect counts entries from 1, so entry 1 starts at byte 0 and entry 3 at byte 26.
        std::memcpy(entry.bytes.data(), database_bytes.data() + static_cast<size_t>(index - 1) * database::kEntrySize,
                    database::kEntrySize);
        return true;
      },
      &found);
  // A key that fills the entry leaves no room for a number after it, and a longer one would make
  // substr throw.
  if (position <= 0 || key.size() >= database::kEntrySize) return 0;
  return database::ParseNumber(found.Text().substr(key.size()));
}

}  // namespace scheduled
