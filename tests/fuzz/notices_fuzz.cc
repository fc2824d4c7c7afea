// The stations that asked (NOTICES.DAT) and one notices run over them. The
// input holds NOTICES.DAT, ORVANE.DAT and the settings file, cut apart at
// kSeparator. Any bytes read as whole records only and write back as read;
// the run tells each station at most once, in whole messages that nothing
// configured can end or discard early, and a second run tells nobody again.
#include <algorithm>
#include <sstream>

#include "notices/pass.h"
#include "notices/run.h"
#include "spool/asked.h"
#include "tests/fuzz/fuzz_station.h"

namespace {

constexpr char kConfig[] = "F6KQB\r\nORVANE.DAT\r\n";

// The callsigns of `stations`, in order.
std::vector<std::string> Calls(const std::vector<spool::AskedStation>& stations) {
  std::vector<std::string> calls;
  for (const spool::AskedStation& station : stations) calls.push_back(station.Call);
  return calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::Bytes(data, size);
  fuzz::FuzzStation& station = fuzz::Station();
  const std::string asked_bytes = fuzz::Part(input, 0);

  // The reader: whole, valid records, sorted, each callsign once, each as
  // it stands in the file; and what it writes reads back the same.
  const std::vector<spool::AskedStation> stations = spool::ParseAskedStations(asked_bytes);
  const std::string text = spool::AskedStationsText(stations);
  fuzz::Check(text.size() == stations.size() * spool::kAskedRecordSize, "records are of one size");
  for (size_t i = 0; i < stations.size(); ++i) {
    fuzz::Check(spool::IsStationCall(stations[i].Call), "only station callsigns are read");
    fuzz::Check(i == 0 || stations[i - 1].Call < stations[i].Call, "sorted, each callsign once");
    // A line of its own: at the start or after a line feed.
    const std::string record = spool::AskedRecord(stations[i]).substr(0, spool::kAskedRecordSize - 2);
    bool found = false;
    for (size_t at = asked_bytes.find(record); !found && at != std::string::npos; at = asked_bytes.find(record, at + 1)) {
      found = at == 0 || asked_bytes[at - 1] == '\n';
    }
    fuzz::Check(found, "every record read stands so in the file");
  }
  fuzz::Check(spool::AskedStationsText(spool::ParseAskedStations(text)) == text, "written records read back");

  station.dir.Write("NOTICES.DAT", asked_bytes);
  station.dir.Write("ORVANE.DAT", fuzz::Part(input, 1));
  station.dir.Write("ORVANE.CNF", kConfig);
  station.dir.Write("bulletin.conf", fuzz::Part(input, 2));
  std::ostringstream out, err;
  const scheduled::BureauSettings settings =
      scheduled::LoadBureauSettings(station.env, station.dir.File("bulletin.conf"), err);
  const spool::ResponderConfig config = spool::ReadConfig(station.env);

  const notices::NoticePass pass = notices::PassOverStations(station.env.Today(), config, settings, stations, station.dir.Read("ORVANE.DAT"));
  fuzz::Check(pass.Sent <= settings.NoticeLimit, "no more notices than the limit");
  fuzz::Check(pass.Stations.size() + pass.Forgotten == stations.size(), "stations are kept or forgotten");
  const std::vector<std::string> kept = Calls(pass.Stations);
  const std::vector<std::string> before = Calls(stations);
  fuzz::Check(std::includes(before.begin(), before.end(), kept.begin(), kept.end()), "no station is made up");

  const std::vector<std::string> lines = fuzz::BoardLines(pass.Mail);
  int messages = 0;
  bool open = false;
  for (const std::string& line : lines) {
    if (!open) {
      fuzz::Check(line.starts_with("SP ") && line.ends_with(" < F6KQB"), "each notice is a private message");
      open = true;
      ++messages;
    } else if (line == "/EX") {
      open = false;
    } else {
      fuzz::Check(!fuzz::EndsOrDiscardsAnywhere(line), "no line but the last ends or discards a notice");
    }
  }
  fuzz::Check(!open && messages == pass.Sent, "every notice is whole");

  // Told once: the next pass over what is remembered tells nobody again,
  // unless the limit held some back.
  const notices::NoticePass again = notices::PassOverStations(station.env.Today(), config, settings, pass.Stations, station.dir.Read("ORVANE.DAT"));
  if (pass.Held == 0) fuzz::Check(again.Sent == 0 && !again.Changed, "a second pass tells nobody");

  // The program does the same on disk.
  notices::NoticeOptions options;
  options.SettingsFile = station.dir.File("bulletin.conf");
  const int status = notices::RunNotices(station.env, options, out, err);
  fuzz::Check(status == 0, "a run that could write succeeds");
  if (!settings.Notices) {
    fuzz::Check(!station.dir.Exists("MAIL.IN") && station.dir.Read("NOTICES.DAT") == asked_bytes,
                "notices switched off change nothing");
  } else {
    fuzz::Check(station.dir.Read("MAIL.IN") == pass.Mail, "MAIL.IN holds the notices");
    fuzz::Check(station.dir.Read("NOTICES.DAT") == (pass.Changed ? spool::AskedStationsText(pass.Stations) : asked_bytes),
                "NOTICES.DAT holds what is remembered");
  }
  return 0;
}
