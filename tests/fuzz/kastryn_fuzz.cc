// kastryn's main menu driven by any key sequence. Whatever is typed, the
// program ends, and ORVANE.DAT is left whole, in order, with every callsign
// of the start unless a purge removed it with count 0.
#include <set>

#include "database/entry.h"
#include "tests/fuzz/manager_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string start = fuzz::StartDatabase();
  static const std::string texts = [] {
    std::string lines;
    for (int n = 1; n <= 30; ++n) lines += "Text " + std::to_string(n) + "\r\n";
    return lines;
  }();
  fuzz::FuzzStation& station = fuzz::Station();
  station.dir.Write("KASTRYN.TXT", texts);
  station.dir.Write("ORVANE.DAT", start);

  std::set<std::string> purged;
  fuzz::RunManager(station, fuzz::Bytes(data, size), &purged);

  const std::string file = station.dir.Read("ORVANE.DAT");
  fuzz::CheckDatabase(file);
  for (size_t at = 0; at < start.size(); at += database::kEntrySize) {
    std::string_view entry = std::string_view(start).substr(at, database::kEntrySize);
    std::string key(entry.substr(0, entry.find(';') + 1));
    bool kept = false;
    for (size_t k = 0; k < file.size() && !kept; k += database::kEntrySize) kept = file.compare(k, key.size(), key) == 0;
    fuzz::Check(kept || purged.count(key) > 0, "a callsign of the start is kept unless purged at count 0");
  }
  for (const std::string& name : station.dir.List()) fuzz::Check(name[0] != '.', "no temporary file is left");
  return 0;
}
