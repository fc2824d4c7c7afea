// ORVANE.CNF: any bytes give a configuration.
#include "spool/config.h"
#include "tests/fuzz/fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzStation& station = fuzz::Station();
  // Each input replaces the one file this fuzzer writes, so the directory is not cleared first.
  station.dir.Write("ORVANE.CNF", fuzz::Bytes(data, size));
  spool::ResponderConfig config = spool::ReadConfig(station.env);
  for (char c : config.OwnCall) fuzz::Check(c < 'a' || c > 'z', "the own callsign is upper-cased");
  // The three groups keep the same rules: 32767 is the largest signed 16-bit value, and \x1a, the
  // DOS end-of-file character, must not reach a line.
  for (const auto* group : {&config.HeaderLines, &config.FoundLines, &config.ClosingLines}) {
    fuzz::Check(group->size() <= 32767, "a group holds at most 32767 lines");
    for (const std::string& line : *group) {
      fuzz::Check(line.find_first_of("\r\n\x1a") == std::string::npos, "no line end inside a line");
      fuzz::Check(!line.starts_with('#'), "comment lines are skipped");
    }
  }
  return 0;
}
