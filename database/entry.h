// QslEntry: one 13-byte record of ORVANE.DAT, "CALL;count" left-justified
// with blanks and silently cut after its 13th byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace database {

constexpr size_t kEntrySize = 13;

struct QslEntry {
  std::array<char, kEntrySize> bytes{};  // zeroed, as an unused table slot

  std::string_view Text() const { return {bytes.data(), bytes.size()}; }
  friend bool operator==(const QslEntry&, const QslEntry&) = default;
};

// Left-justifies any text into an entry (blank-filled, cut after 13 bytes).
QslEntry EntryFromText(std::string_view text);

// The entry for a callsign (already upper-cased) and its count.
QslEntry MakeEntry(std::string_view callsign, int16_t count);

// The search key: the callsign followed by ";".
std::string EntryKey(std::string_view callsign);

// ParseNumber of the text after the entry's first ";", or of the whole
// entry when it holds no ";".
int16_t CountOfEntry(const QslEntry& entry);

// The order of the file: the 13 bytes compared as unsigned values.
bool EntryLess(const QslEntry& a, const QslEntry& b);

// The match and compare rule of the bisection: 0 when the key is a prefix of
// the entry, below 0 when the entry lies before the key, above 0 after it.
int CompareEntryWithKey(std::string_view entry, std::string_view key);

}  // namespace database
