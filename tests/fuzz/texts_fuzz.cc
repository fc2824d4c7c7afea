// KASTRYN.TXT of any bytes, shown on every screen of the manager, over an
// ORVANE.DAT of any bytes when the input holds a second part after
// kSeparator. Every full rewrite leaves the database whole and in order;
// without one, only counts changed in place.
#include "tests/fuzz/manager_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Down the menu: record a change and a new callsign, list, print,
  // statistics, purge; a space or "A" for every pause.
  static const std::string keys =
      "\xf6\rF6KQB\r+2\r"             // Home, Enter: record a change
      "\xf6\rNEWCALL\r\r"              // and a new callsign
      "\xf6\xf1\r A  "                 // list
      "\xf6\xf1\xf1\r "                // print
      "\xf6\xf1\xf1\xf1\r  "           // statistics
      "\xf6\xf1\xf1\xf1\xf1\r ";       // purge
  std::string_view input = fuzz::Bytes(data, size);
  const std::string start =
      input.find(fuzz::kSeparator) == std::string_view::npos ? fuzz::StartDatabase() : fuzz::Part(input, 1);
  fuzz::FuzzStation& station = fuzz::Station();
  station.dir.Write("KASTRYN.TXT", fuzz::Part(input, 0));
  station.dir.Write("ORVANE.DAT", start);
  const int rewrites = fuzz::RunManager(station, keys, nullptr);
  const std::string file = station.dir.Read("ORVANE.DAT");
  fuzz::Check(rewrites > 0 || file.size() == start.size(), "only a full rewrite changes the file's length");
  if (start.size() / 13 > fuzz::kTableCapacity) {
    fuzz::Check(rewrites == 0, "a database larger than the table is never rewritten");
  }
  return 0;
}
