// The database as the scheduled programs read it: whole, never created or
// changed, and no more than kastryn's table holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/entry.h"

namespace platform {
class Env;
}

namespace scheduled {

// kastryn's table holds 32,500 entries at most and never writes more; a
// file beyond that is none of its making.
inline constexpr int32_t kLargestTable = 32500;
inline constexpr size_t kMaxDatabaseBytes = size_t{kLargestTable} * database::kEntrySize;

// Reads the database file whole, up to kMaxDatabaseBytes, without creating
// or changing it. False, with the one line of the reason in `problem` and
// nothing in `bytes`, when it does not exist, cannot be read (not a regular
// file, a lease or no right to read) or is larger.
bool ReadDatabase(platform::Env& env, const std::string& name, std::string* bytes, std::string* problem);

// The count of `callsign` in the database's bytes, found by the very steps
// of the responder's lookup on disk (0 when it is not found).
int16_t CountIn(std::string_view database_bytes, std::string_view callsign);

}  // namespace scheduled
