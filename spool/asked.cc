/*
 * Keeps the asked stations as fixed-width text records, one per callsign, and converts them to and
 * from AskedStation. AskedRecord defines the format, and parsing checks itself against it, so a
 * change of layout must be made in both. Loading goes through LoadPrivateRecords and
 * ParseAskedStations; saving and staging both write AskedStationsText. The savers do not sort: the
 * order is the caller's.
 */
#include "spool/asked.h"

#include <algorithm>
#include <cstdio>

#include "database/date_text.h"
#include "database/text.h"
#include "platform/bounded_read.h"
#include "platform/file_ops.h"

namespace spool {

namespace {

constexpr size_t kCallWidth = 6;
constexpr size_t kCountWidth = 6;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Does not check for overflow; the callers pass fields of at most six characters, which an int
// holds.
bool Digits(std::string_view text, int* value) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return false;
  *value = 0;
  for (char c : text) *value = *value * 10 + (c - '0');
  return true;
}

// The record's fields; false when any is not as AskedRecord writes it.
bool ParseRecord(std::string_view record, AskedStation* station) {
  // Columns: call 0-5, count 7-12, date 14-23, flag 25-27, line end 28-29, with single blanks
  // between. The caller has checked the length, which these offsets rely on.
  station->Call = std::string(database::TrimEnd(record.substr(0, kCallWidth)));
  std::string_view count = database::TrimStart(record.substr(kCallWidth + 1, kCountWidth));
  bool negative = count.starts_with('-');
  if (negative) count.remove_prefix(1);
  int magnitude = 0;
  const std::string_view date = record.substr(14, 10);
  const std::string_view flag = record.substr(25, 3);
  // 32768 is let through for the sake of -32768, the lowest int16_t. A positive 32768 turns into
  // -32768 in the cast below, and the comparison with the rewritten record then refuses it, as it
  // does "-0" or "007".
  if (!IsStationCall(station->Call) || !Digits(count, &magnitude) || magnitude > 32768 ||
      !Digits(date.substr(0, 2), &station->Asked.month) || !Digits(date.substr(3, 2), &station->Asked.day) ||
      !Digits(date.substr(6, 4), &station->Asked.year) || station->Asked.month < 1 || station->Asked.month > 12 ||
      station->Asked.day < 1 || station->Asked.day > 31 || (flag != "ON " && flag != "OFF")) {
    return false;
  }
  station->Told = static_cast<int16_t>(negative ? -magnitude : magnitude);
  station->NoticesOff = flag == "OFF";
  // Anything else, blanks and line end included, must be exactly as written.
  return AskedRecord(*station) == record;
}

}  // namespace

bool ByCall(const AskedStation& a, const AskedStation& b) { return a.Call < b.Call; }

// Needs at least one digit and one capital: "G4XYZ" passes, "QSL" and "1234" do not, nor does
// "G4XYZ/P" with its "/".
bool IsStationCall(std::string_view call) {
  return !call.empty() && call.size() <= kCallWidth &&
         std::all_of(call.begin(), call.end(), [](char c) { return IsDigit(c) || IsCapital(c); }) &&
         std::any_of(call.begin(), call.end(), IsDigit) && std::any_of(call.begin(), call.end(), IsCapital);
}

std::string AskedRecord(const AskedStation& station) {
  // Six characters hold the widest int16_t, "-32768", and the extra one is for the closing zero
  // byte.
  char count[kCountWidth + 1];
  std::snprintf(count, sizeof count, "%6d", static_cast<int>(station.Told));
  return database::LeftJustify(station.Call, kCallWidth) + " " + count + " " +
         database::DateText(station.Asked) + " " + (station.NoticesOff ? "OFF" : "ON ") + "\r\n";
}

// Lines that do not parse are dropped without a message, so the result may hold fewer stations
// than the file has lines.
std::vector<AskedStation> ParseAskedStations(std::string_view bytes) {
  std::vector<AskedStation> stations;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    // The line end is taken off here and put back as CRLF for ParseRecord, so a file edited to
    // plain "\n" ends, or without a last line end, still loads.
    if (line.ends_with('\r')) line.remove_suffix(1);
    AskedStation station;
    if (line.size() == kAskedRecordSize - 2 && ParseRecord(std::string(line) + "\r\n", &station)) {
      stations.push_back(station);
    }
  }
  // Written sorted and unique; a file put together by hand keeps the first
  // record of each callsign.
  std::stable_sort(stations.begin(), stations.end(), ByCall);
  // unique compares neighbours, so it needs the sort before it; the stable sort leaves equal
  // callsigns in file order, and the first of them survives.
  stations.erase(std::unique(stations.begin(), stations.end(),
                             [](const AskedStation& a, const AskedStation& b) { return a.Call == b.Call; }),
                 stations.end());
  return stations;
}

std::string AskedStationsText(const std::vector<AskedStation>& stations) {
  std::string text;
  text.reserve(stations.size() * kAskedRecordSize);
  for (const AskedStation& station : stations) text += AskedRecord(station);
  return text;
}

// The list is emptied first, so after a failure it holds no stations from before. A caller must
// still check the result, since an empty list is also a valid outcome.
bool LoadAskedStations(platform::Env& env, std::vector<AskedStation>* stations, std::string* error,
                       uint32_t* loose_mode) {
  stations->clear();
  std::string bytes;
  if (!LoadPrivateRecords(env, kAskedFile, kMostAskedBytes, &bytes, error, loose_mode)) return false;
  *stations = ParseAskedStations(bytes);
  return true;
}

bool LoadPrivateRecords(platform::Env& env, const char* name, size_t max_bytes, std::string* bytes,
                        std::string* error, uint32_t* loose_mode) {
  std::string reason;
  switch (platform::ReadPrivateFileUpTo(env, name, max_bytes, bytes, &reason, loose_mode)) {
    case platform::ReadOutcome::kRead:
      return true;
    // A file that does not exist yet is no error, and `error` is left untouched.
    case platform::ReadOutcome::kMissing:
      return true;
    case platform::ReadOutcome::kUnreadable:
      *error = std::string(name) + " cannot be read: " + reason;
      return false;
    case platform::ReadOutcome::kTooLarge:
      *error = std::string(name) + " is larger than " + std::to_string(max_bytes) + " bytes";
      return false;
  }
  // The switch has no default, so any other outcome ends here as a failure.
  return false;
}

bool SaveAskedStations(platform::Env& env, const std::vector<AskedStation>& stations) {
  return platform::ReplacePrivateFile(env, kAskedFile, AskedStationsText(stations));
}

// Builds the same text as SaveAskedStations but hands it to StageReplacement with `temp_path`, for
// a caller that completes the replacement as a separate step.
bool StageAskedStations(platform::Env& env, const std::vector<AskedStation>& stations, std::string* temp_path) {
  return platform::StageReplacement(env, kAskedFile, AskedStationsText(stations), temp_path);
}

}  // namespace spool
