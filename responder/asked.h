// NOTICES.DAT: the stations that asked, and the count each was last told
// for its own callsign, so that the daily notices can tell a station once
// when more cards have arrived for it.
//
// A text file of fixed 30-byte records, one per station, sorted by
// callsign, CR LF line ends:
//
//   cols  1-6   the callsign, left-justified, blank-filled
//   col   7     blank
//   cols  8-13  the count last told, right-aligned ("-32768" to " 32767")
//   col  14     blank
//   cols 15-24  the date of the station's last request, MM-DD-YYYY
//   col  25     blank
//   cols 26-28  "ON " or "OFF" (OFF: the station sent NOTICES-OFF)
//   cols 29-30  CR LF
//
// The file is replaced whole by rename, by the responder and by the notices,
// each holding the station directory's lock around reading and replacing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace responder {

struct Request;

inline constexpr char kAskedFile[] = "NOTICES.DAT";
inline constexpr size_t kAskedRecordSize = 30;

// The words of a request's list that stop and restart the notices.
inline constexpr char kNoticesOffWord[] = "NOTICES-OFF";
inline constexpr char kNoticesOnWord[] = "NOTICES-ON";

struct AskedStation {
  std::string Call;
  int16_t Told = 0;
  platform::Date Asked;
  bool NoticesOff = false;
};

// A callsign the board can address a private message to: 1 to 6 capital
// letters and digits, at least one of each.
bool IsStationCall(std::string_view call);

// The records of a file's bytes, sorted by callsign, each callsign once.
// A record that is not exactly as written (see above) is left out, and so
// is a short piece at the end.
std::vector<AskedStation> ParseAskedStations(std::string_view bytes);
std::string AskedRecord(const AskedStation& station);
std::string AskedStationsText(const std::vector<AskedStation>& stations);

// NOTICES.DAT of the Env's directory; none when it is missing.
std::vector<AskedStation> LoadAskedStations(platform::Env& env);
// Replaces NOTICES.DAT crash-safely; the old file stays whole on failure.
bool SaveAskedStations(platform::Env& env, const std::vector<AskedStation>& stations);
// The first half of the same, for a replacement that is put in place only
// once the notices are in MAIL.IN: see platform::StageReplacement.
bool StageAskedStations(platform::Env& env, const std::vector<AskedStation>& stations, std::string* temp_path);

// Records an answered request: its sender (upper-cased; left out unless it
// is a station callsign) with `told`, the count its reply gave for the
// sender's own callsign, today's date and the last NOTICES-OFF or
// NOTICES-ON word of its list. Failures are silent: the reply has gone out
// all the same.
void RememberRequest(platform::Env& env, const Request& request, int16_t told);

}  // namespace responder
