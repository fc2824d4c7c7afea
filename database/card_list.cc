/*
 * Walks the database bytes in fixed steps of one entry and keeps those that pass a test of the
 * count and then one of the callsign, adding up the counts kept.
 */
#include "database/card_list.h"

#include <algorithm>

#include "database/entry.h"
#include "database/numbers.h"

namespace database {

namespace {

bool Listable(std::string_view callsign) {
  if (callsign.empty() || callsign.starts_with('/')) return false;
  return std::none_of(callsign.begin(), callsign.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

CardList ListWaitingCards(std::string_view database_bytes, int min) {
  CardList list;
  const size_t entries = database_bytes.size() / database::kEntrySize;
  for (size_t k = 0; k < entries; ++k) {
    std::string_view entry = database_bytes.substr(k * database::kEntrySize, database::kEntrySize);
    size_t semicolon = entry.find(';');
    if (semicolon == std::string_view::npos) continue;
    // With the ";" as the 13th byte, substr(13) is still in range and gives an empty text, which
    // parses as 0.
    int16_t count = database::ParseNumber(entry.substr(semicolon + 1));
    if (count <= 0 || count < min) continue;
    std::string_view callsign = entry.substr(0, semicolon);
    if (!Listable(callsign)) continue;
    list.Calls.push_back({std::string(callsign), count});
    list.Cards += count;
  }
  return list;
}

}  // namespace database
