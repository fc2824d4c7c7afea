// The cards-waiting bulletin: a settings file and a database of any bytes.
// Input: the settings file, kSeparator, the database. Every part keeps to
// the byte limit and the board's title length, ends every line with CR LF,
// carries no "/EX" or "/AB" the board would act on before its last line,
// and the parts together list every callsign with cards, once, in order.
#include <sstream>

#include "bulletin/bid.h"
#include "bulletin/compose.h"
#include "database/card_list.h"
#include "scheduled/settings.h"
#include "spool/mail_drop.h"
#include "tests/fuzz/fuzz_station.h"

namespace {

// Tests the start of each piece the board cuts the line into: with 79-byte pieces, a "/EX" at
// offset 79 counts, one at offset 10 does not. Clearing bit 0x20 folds lower case to upper, so
// "/ex" and "/Ab" match too.
bool EndsMessage(std::string_view line) {
  for (size_t at = 0; at < line.size(); at += spool::kBoardPieceBytes) {
    std::string_view piece = line.substr(at);
    if (piece.size() >= 3 && piece[0] == '/') {
      char a = static_cast<char>(piece[1] & ~0x20), b = static_cast<char>(piece[2] & ~0x20);
      if ((a == 'E' && b == 'X') || (a == 'A' && b == 'B')) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::Bytes(data, size);
  fuzz::FuzzStation& station = fuzz::Station();
  station.Clear();
  station.dir.Write("bulletin.conf", fuzz::Part(input, 0));
  const std::string database = fuzz::Part(input, 1);
  std::ostringstream warnings;
  scheduled::BureauSettings settings = scheduled::LoadBureauSettings(station.env, "bulletin.conf", warnings);
  fuzz::Check(settings.Min >= 1 && settings.MaxBytes >= 1, "settings within their ranges");
  fuzz::Check(!scheduled::NormalAddress(settings.To).empty(), "the address is one the board takes");

  const database::CardList list = database::ListWaitingCards(database, settings.Min);
  if (list.Calls.empty()) return 0;
  bulletin::BulletinFrame frame;
  frame.To = settings.To;
  frame.OwnCall = "F6ZZZ";
  // The title and the free lines come from the settings and may hold "/EX" themselves, so each
  // passes through BoardSafeLine before it enters the frame. The title is expanded first, so that
  // the finished text is what gets treated.
  frame.Title = spool::BoardSafeLine(scheduled::ExpandTitle(settings.Title, "F6ZZZ", "12-2026"));
  for (const std::string& line : settings.Before) frame.Before.push_back(spool::BoardSafeLine(line));
  for (const std::string& line : settings.After) frame.After.push_back(spool::BoardSafeLine(line));
  // The remainder plus 1 lies between 1 and 20000: a setting of 19999 gives 20000, one of 20000
  // gives 1. The parts are held to this value, not to the setting.
  frame.MaxBytes = settings.MaxBytes % 20000 + 1;  // small limits cut into many parts
  const bulletin::Composition composition =
      bulletin::ComposeBulletins(frame, list, bulletin::SeriesFor("F6ZZZ", {2026, 12, 1}, 1));
  fuzz::Check(composition.Parts.empty() != composition.Error.empty(), "parts or an error, never both");

  // The columns are laid out from the whole list, so the rows rebuilt below match only if the
  // parts share that one layout.
  const bulletin::ColumnLayout layout = bulletin::LayoutFor(list.Calls);
  size_t next = 0;
  for (const bulletin::Bulletin& part : composition.Parts) {
    fuzz::Check(part.Text.size() <= frame.MaxBytes, "a part keeps to the byte limit");
    fuzz::Check(part.Title.size() <= bulletin::kTitleBytes, "a title keeps to the board's length");
    fuzz::Check(part.Bid.size() <= bulletin::kBidBytes, "a BID keeps to the board's length");
    // First and Last form a half-open range: after a part from 0 to 5 the next must start at 5, so
    // no callsign is skipped or repeated.
    fuzz::Check(part.First == next && part.Last > part.First, "parts follow each other, none empty");
    next = part.Last;
    fuzz::Check(part.Text.find(bulletin::FormatRows(list.Calls, part.First, part.Last, layout)) != std::string::npos,
                "a part holds its callsigns' rows whole");
    fuzz::Check(part.Text.ends_with("\r\n/EX\r\n"), "a part ends with /EX");
    size_t start = 0, lines = 0;
    while (start < part.Text.size()) {
      size_t end = part.Text.find("\r\n", start);
      fuzz::Check(end != std::string::npos, "every line ends with CR LF");
      std::string_view line(part.Text.data() + start, end - start);
      fuzz::Check(line.find_first_of("\r\n") == std::string_view::npos, "no line end inside a line");
      start = end + 2;
      // start already points past this line, so when it equals the text's size this is the last
      // line, the one allowed to be "/EX".
      fuzz::Check(start == part.Text.size() || !EndsMessage(line), "only the last line ends the message");
      ++lines;
    }
    fuzz::Check(lines >= 4, "a part has its header, a row, its total and /EX");
  }
  // On an error there are no parts and next is still 0, so the total is compared only when parts
  // exist.
  fuzz::Check(composition.Parts.empty() || next == list.Calls.size(), "the parts list every callsign");
  return 0;
}
