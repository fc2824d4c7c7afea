// The monthly report file: any bytes load as counters, and the counters
// saved load back unchanged.
#include "spool/config.h"
#include "spool/report.h"
#include "tests/fuzz/fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzStation& station = fuzz::Station();
  station.dir.Write("QSL1226.RPT", fuzz::Bytes(data, size));
  // These counters, not the raw bytes, are the reference: whatever loading makes of a damaged file
  // must survive a save and a second load.
  spool::MonthlyCounters loaded = spool::LoadCounters(station.env, "QSL1226.RPT");

  spool::ResponderConfig config;
  config.ReportTitle = "QSL report";
  config.RequestsCaption = "Requests:";
  config.LookupsCaption = "Lookups:";
  config.CardsCaption = "Cards:";
  fuzz::Check(spool::SaveCounters(station.env, "QSL1226.RPT", config, loaded, station.env.today),
              "the report is saved");
  spool::MonthlyCounters again = spool::LoadCounters(station.env, "QSL1226.RPT");
  fuzz::Check(again.Requests == loaded.Requests && again.Lookups == loaded.Lookups && again.Cards == loaded.Cards,
              "saved counters load back unchanged");
  // The whole listing is compared, so a file that saving leaves beside the report fails too. This
  // works without Clear() because each input writes the same single name.
  fuzz::Check(station.dir.List() == std::vector<std::string>{"QSL1226.RPT"}, "no temporary file is left");
  return 0;
}
