// A whole responder run. The input holds the request, ORVANE.CNF, the
// month's report file and ORVANE.DAT, cut apart at kSeparator. The reply
// reaches the board whole, after the board's own message, and neither the
// requester nor the configured texts can end or discard it early.
#include <sstream>

#include "platform/env.h"
#include "responder/run.h"
#include "tests/fuzz/fuzz_station.h"

namespace {

// Keeps the run inside the station directory: a configured database path
// that leads elsewhere reads as a missing file.
class StationOnly : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  static bool Outside(const std::string& name) { return name.find('/') != std::string::npos; }
  std::unique_ptr<platform::SequentialFile> OpenForReading(const std::string& n) override {
    return Outside(n) ? nullptr : target()->OpenForReading(n);
  }
  std::unique_ptr<platform::ByteFile> OpenBytes(const std::string& n) override {
    return Outside(n) ? nullptr : target()->OpenBytes(n);
  }
  std::unique_ptr<platform::ByteFile> OpenBytesForReading(const std::string& n, platform::OpenError* e) override {
    if (!Outside(n)) return target()->OpenBytesForReading(n, e);
    *e = platform::OpenError{true, ""};
    return nullptr;
  }
  bool FileExists(const std::string& n) override { return !Outside(n) && target()->FileExists(n); }
  std::optional<platform::Date> ModificationDate(const std::string& n) override {
    return Outside(n) ? std::nullopt : target()->ModificationDate(n);
  }
};

constexpr char kBoardMessage[] = "SP F6XYZ < F1ABC\r\nboard's own\r\n/EX\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::Bytes(data, size);
  fuzz::FuzzStation& station = fuzz::Station();
  station.dir.Write("REQ", fuzz::Part(input, 0));
  station.dir.Write("ORVANE.CNF", fuzz::Part(input, 1));
  station.dir.Write("QSL1226.RPT", fuzz::Part(input, 2));
  station.dir.Write("ORVANE.DAT", fuzz::Part(input, 3));
  station.dir.Write("MAIL.IN", kBoardMessage);

  StationOnly env(&station.env);
  std::ostringstream out, err;
  const int status = responder::RunResponder(env, "REQ", out, err);
  const std::string mail = station.dir.Read("MAIL.IN");
  fuzz::Check(mail.starts_with(kBoardMessage), "the board's own message stays as it was");
  // A database name that leads to a directory, say, cannot be read: no
  // reply of zeros goes out then.
  fuzz::Check(status == responder::kAnswered || (status == responder::kDatabaseUnreadable && mail == kBoardMessage),
              "a run that could write succeeds, or one that could not read the database sends nothing");
  if (mail == kBoardMessage) return 0;  // no message line: nobody to answer

  const std::vector<std::string> lines = fuzz::BoardLines(std::string_view(mail).substr(sizeof kBoardMessage - 1));
  fuzz::Check(lines.size() >= 4 && lines.back() == "/EX", "the reply ends with /EX");
  fuzz::Check(lines[0].starts_with("SP "), "the reply is a private message");
  // Nothing the requester sent or the sysop configured ends or discards
  // the reply before its last line.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    fuzz::Check(!fuzz::EndsOrDiscardsAnywhere(lines[i]), "no line but the last ends or discards the reply");
  }

  const std::string report = station.dir.Read("QSL1226.RPT");
  size_t line_ends = 0;
  for (size_t at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 2)) ++line_ends;
  fuzz::Check(report.ends_with("\r\n") && line_ends == 4, "the report is whole");
  return 0;
}
