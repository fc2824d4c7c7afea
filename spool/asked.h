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
// It is read line by line (CR LF or LF alone), so that a damaged line loses
// itself only. It is replaced whole by rename, by the responder and by the
// notices, each holding the station turn around reading and replacing it,
// and it is the board side's alone (mode 0600): it tells who asked the
// bureau and who wants no notices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace spool {

inline constexpr char kAskedFile[] = "NOTICES.DAT";
inline constexpr size_t kAskedRecordSize = 30;

struct AskedStation {
  std::string Call;
  int16_t Told = 0;
  platform::Date Asked;
  bool NoticesOff = false;
};

// The file's order.
bool ByCall(const AskedStation& a, const AskedStation& b);

// A callsign the board can address a private message to: 1 to 6 capital
// letters and digits, at least one of each.
bool IsStationCall(std::string_view call);

// NOTICES.DAT is read up to this size; a larger one is not read at all.
inline constexpr size_t kMostAskedBytes = size_t{16} << 20;

// The records of a file's bytes, sorted by callsign, each callsign once.
// A line that is not exactly a record as written (see above; LF alone may
// end it, and so may the end of the file) is left out, and only it.
std::vector<AskedStation> ParseAskedStations(std::string_view bytes);
std::string AskedRecord(const AskedStation& station);
std::string AskedStationsText(const std::vector<AskedStation>& stations);

// NOTICES.DAT of the Env's directory into `stations` (none when it is
// missing). False, with `error` saying why, when it is there but cannot be
// read (another owner's, not a regular file, too large): then it must be
// left as it is, or every station in it would be lost. Given `loose_mode`,
// the file's mode stays as it is and is put there when the load would have
// made it 0600 (see platform::Env::OpenPrivateForReading).
bool LoadAskedStations(platform::Env& env, std::vector<AskedStation>* stations, std::string* error,
                       uint32_t* loose_mode = nullptr);
// The bytes of `name`, a private file of records such as NOTICES.DAT, of
// at most `max_bytes` (none when it is missing); false, with `error`
// saying why, when it is there but cannot be read whole. `loose_mode` as
// above.
bool LoadPrivateRecords(platform::Env& env, const char* name, size_t max_bytes, std::string* bytes,
                        std::string* error, uint32_t* loose_mode = nullptr);
// Replaces NOTICES.DAT crash-safely; the old file stays whole on failure.
bool SaveAskedStations(platform::Env& env, const std::vector<AskedStation>& stations);
// The first half of the same, for a replacement that is put in place only
// once the notices are in MAIL.IN (see platform::StageReplacement), by the
// delivery's SentRecord.
bool StageAskedStations(platform::Env& env, const std::vector<AskedStation>& stations, std::string* temp_path);

}  // namespace spool
