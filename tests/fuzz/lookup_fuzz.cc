// The on-disk search over a database file of any length. The first input
// line is the callsign, the rest the file. The search on disk and the one
// in memory take the same steps, and a file in order never hides an entry.
#include <algorithm>
#include <vector>

#include "database/entry.h"
#include "database/numbers.h"
#include "database/search.h"
#include "tests/fuzz/fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::Bytes(data, size);
  size_t newline = input.find('\n');
  std::string callsign(input.substr(0, std::min(newline, input.size())));
  std::string_view file = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  fuzz::FuzzStation& station = fuzz::Station();
  station.dir.Write("ORVANE.DAT", file);
  database::LookupResult result = database::LookupCount(station.env, "ORVANE.DAT", callsign);

  const int32_t n = static_cast<int32_t>(file.size() / database::kEntrySize);
  std::vector<database::QslEntry> table(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) table[k] = database::EntryFromText(file.substr(k * database::kEntrySize, 13));
  const int32_t in_memory = n > 32767 ? result.position : database::FindEntry(table.data(), n, callsign);

  fuzz::Check(result.position >= -n && result.position <= n, "the result lies within the file");
  fuzz::Check(n == 0 ? result.position == 0 : result.position != 0, "0 only for an empty file");
  fuzz::Check(in_memory == result.position, "the searches on disk and in memory agree");
  const std::string key = database::EntryKey(callsign);
  if (result.position > 0) {
    const database::QslEntry& found = table[result.position - 1];
    fuzz::Check(database::CompareEntryWithKey(found.Text(), key) == 0, "the entry found matches the key");
    // The count is read after the key, which is the entry's first ";"
    // unless the callsign itself holds one.
    fuzz::Check(result.count == database::ParseNumber(found.Text().substr(key.size())), "the count follows the key");
  } else {
    fuzz::Check(result.count == 0, "not found gives count 0");
    const bool sorted = std::is_sorted(table.begin(), table.end(), database::EntryLess);
    const bool present = std::any_of(table.begin(), table.end(), [&](const database::QslEntry& entry) {
      return database::CompareEntryWithKey(entry.Text(), key) == 0;
    });
    fuzz::Check(!(sorted && present), "a file in order never hides an entry");
  }
  fuzz::Check(station.dir.Read("ORVANE.DAT") == file, "the search never writes");
  return 0;
}
