/*
 * Builds, reads and orders the 13-byte entries. MakeEntry writes callsign, semicolon and count
 * through EntryFromText, and CountOfEntry reads back whatever part of the count survived the cut.
 * EntryLess orders whole entries and CompareEntryWithKey sets one against a key from EntryKey;
 * both compare unsigned bytes, so a search follows the sorted order.
 */
#include "database/entry.h"

#include <algorithm>
#include <cstring>

#include "database/numbers.h"

namespace database {

QslEntry EntryFromText(std::string_view text) {
  QslEntry entry;
  entry.bytes.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), kEntrySize), entry.bytes.begin());
  return entry;
}

QslEntry MakeEntry(std::string_view callsign, int16_t count) {
  std::string text(callsign);
  text += ';';
  // NumberText puts a blank before 3 and a minus before -2; substr drops the blank but keeps the
  // minus.
  text += NumberText(count).substr(count < 0 ? 0 : 1);
  return EntryFromText(text);
}

std::string EntryKey(std::string_view callsign) {
  std::string key(callsign);
  // The semicolon keeps a search for AAAA from matching AAAAB.
  key += ';';
  return key;
}

int16_t CountOfEntry(const QslEntry& entry) {
  std::string_view text = entry.Text();
  size_t semicolon = text.find(';');
  return ParseNumber(semicolon == std::string_view::npos ? text : text.substr(semicolon + 1));
}

bool EntryLess(const QslEntry& a, const QslEntry& b) {
  return std::memcmp(a.bytes.data(), b.bytes.data(), kEntrySize) < 0;
}

int CompareEntryWithKey(std::string_view entry, std::string_view key) {
  if (key.size() <= entry.size() && entry.substr(0, key.size()) == key) return 0;
  size_t n = std::min(entry.size(), key.size());
  for (size_t i = 0; i < n; ++i) {
    auto e = static_cast<unsigned char>(entry[i]);
    auto k = static_cast<unsigned char>(key[i]);
    if (e != k) return e < k ? -1 : 1;
  }
  return -1;  // only a key longer than the entry gets here: the entry is smaller
}

}  // namespace database
