// KASTRYN.TXT of any bytes, shown on every screen of the manager.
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
  static const std::string start = fuzz::StartDatabase();
  fuzz::FuzzStation& station = fuzz::Station();
  station.dir.Write("KASTRYN.TXT", fuzz::Bytes(data, size));
  station.dir.Write("ORVANE.DAT", start);
  fuzz::RunManager(station, keys, nullptr);
  fuzz::CheckDatabase(station.dir.Read("ORVANE.DAT"));
  return 0;
}
