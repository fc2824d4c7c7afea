/*
 * Tests of the NOTICES.DAT record format, worked on strings in memory, so that no Env and no file
 * is needed. Records from AskedRecord go through ParseAskedStations and back out through
 * AskedStationsText, then damaged records are parsed alone and between good ones. The callsign
 * rule is tested by itself at the end.
 */
#include "spool/asked.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace spool {
namespace {

using platform::Date;

TEST(AskedRecords, ReadBackAsWrittenSortedAndEachCallsignOnce) {
  const std::vector<AskedStation> stations = {
      {"G4XYZ", 2, Date{2026, 12, 23}, false},
      {"DL1ABC", -32768, Date{2025, 1, 5}, true},
      {"K1A", 32767, Date{1999, 10, 31}, false},
  };
  // Joined in the order above, which is not the callsign order, so that the parser has to sort.
  std::string text;
  for (const AskedStation& station : stations) text += AskedRecord(station);
  EXPECT_EQ(AskedRecord(stations[0]), "G4XYZ       2 12-23-2026 ON \r\n");
  // The widest values: "-32768" fills all six count columns and "OFF" all three flag columns.
  EXPECT_EQ(AskedRecord(stations[1]), "DL1ABC -32768 01-05-2025 OFF\r\n");
  EXPECT_EQ(AskedRecord(stations[0]).size(), kAskedRecordSize);

  // A second record of a callsign, added by hand, gives way to the first.
  text += "G4XYZ       9 12-24-2026 OFF\r\n";
  const std::vector<AskedStation> read = ParseAskedStations(text);
  ASSERT_EQ(read.size(), 3u);
  // Comparing text checks order and fields at once: DL1ABC, G4XYZ, K1A, with G4XYZ still at 2 and
  // not 9.
  EXPECT_EQ(AskedStationsText(read), AskedRecord(stations[1]) + AskedRecord(stations[0]) + AskedRecord(stations[2]));
}

TEST(AskedRecords, RecordsNotAsWrittenAreLeftOutAndTheRestKept) {
  const std::string good = "F5ABC       1 12-23-2026 ON \r\n";
  const char* const bad[] = {
      "f5abc       1 12-23-2026 ON \r\n",  // lower case
      "F5ABCDE     1 12-23-2026 ON \r\n",  // too long for the field
      "FABCDE      1 12-23-2026 ON \r\n",  // no digit
      "123456      1 12-23-2026 ON \r\n",  // no letter
      " F5ABC      1 12-23-2026 ON \r\n",  // not left-justified
      "F5ABC      01 12-23-2026 ON \r\n",  // leading zero
      "F5ABC         12-23-2026 ON \r\n",  // no count
      "F5ABC   32768 12-23-2026 ON \r\n",  // out of range
      "F5ABC      +1 12-23-2026 ON \r\n",  // sign
      "F5ABC       1 13-23-2026 ON \r\n",  // month
      "F5ABC       1 12-00-2026 ON \r\n",  // day
      "F5ABC       1 12/23/2026 ON \r\n",  // separators
      "F5ABC       1 12-23-2026 on \r\n",  // flag
      "F5ABC       1 12-23-2026 ON  \n",   // line end
      "F5ABC       1 12-23-2026 ON \r\r",  // line end
  };
  for (const char* record : bad) {
    // Keeps a slip in the table from passing as a rejection for its length alone.
    ASSERT_EQ(std::string(record).size(), kAskedRecordSize) << record;
    // Parsed alone first: after a good F5ABC, a bad F5ABC wrongly accepted would vanish as a
    // duplicate.
    EXPECT_TRUE(ParseAskedStations(record).empty()) << record;
    EXPECT_EQ(AskedStationsText(ParseAskedStations(good + record + good.substr(0, 29))), good) << record;
  }
}

TEST(AskedRecords, StationCallsigns) {
  for (const char* call : {"G4XYZ", "K1A", "DL1ABC", "2E0AAA", "A1"}) EXPECT_TRUE(IsStationCall(call)) << call;
  for (const char* call : {"", "SP", "QSL", "12345", "g4xyz", "DL1ABCD", "F5ABC/P", "F5ABC-1", "NOTICES-OFF"}) {
    EXPECT_FALSE(IsStationCall(call)) << call;
  }
}

}  // namespace
}  // namespace spool
