/*
 * Turns a list of waiting cards into one or more bulletins in the board's import form.
 * ComposeBulletins first builds the whole list as a single bulletin and keeps it if it fits in
 * MaxBytes. Otherwise it reckons the largest frame and row a part can have, derives the number of
 * parts from them and builds each with ComposePart. The parts share one ColumnLayout taken from
 * the whole list, so the size reckoned for a row holds in each. PartFrameBytes has to count
 * whatever ComposePart writes besides the rows, so the two must change together.
 */
#include "bulletin/compose.h"

#include <algorithm>

#include "spool/mail_drop.h"

namespace bulletin {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kGap = 2;  // blanks between two cells of a row

std::string Plural(int64_t n, std::string_view word) {
  std::string text = std::to_string(n) + " " + std::string(word);
  if (n != 1) text += 's';
  return text;
}

int64_t CardsIn(const std::vector<WaitingCards>& calls, size_t first, size_t last) {
  int64_t cards = 0;
  for (size_t i = first; i < last; ++i) cards += calls[i].Count;
  return cards;
}

// A title cut at a fixed length can end in blanks. Dropping them leaves a single blank before the
// suffix, which brings its own.
std::string TrimmedEnd(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The title of a part: the frame's title, cut where needed so that the part
// number and the range of callsigns always fit.
std::string PartTitle(const BulletinFrame& frame, const std::vector<WaitingCards>& calls, size_t first, size_t last,
                      size_t part, size_t parts) {
  if (parts == 1) return TrimmedEnd(frame.Title.substr(0, kTitleBytes));
  std::string suffix = " (" + std::to_string(part) + "/" + std::to_string(parts) + ") " + calls[first].Callsign;
  if (last - first > 1) suffix += "-" + calls[last - 1].Callsign;
  // A suffix longer than 60 bytes would make the unsigned subtraction below wrap around. " (2/3)
  // DL1ABC-DL9XYZ" takes 20 bytes and leaves 40 for the title.
  suffix = suffix.substr(0, kTitleBytes);
  return TrimmedEnd(frame.Title.substr(0, kTitleBytes - suffix.size())) + suffix;
}

// An address with a route is spread out: "QSL@FRA" becomes "SB QSL @ FRA < ...", while "QSL" stays
// as it is.
std::string SbLine(const BulletinFrame& frame, const std::string& bid) {
  std::string to = frame.To;
  size_t at = to.find('@');
  if (at != std::string::npos) to = to.substr(0, at) + " @ " + to.substr(at + 1);
  return "SB " + to + " < " + frame.OwnCall + " $" + bid + kLineEnd;
}

std::string TotalLine(const CardList& list, size_t first, size_t last, size_t part, size_t parts) {
  if (parts == 1) return "Total: " + AmountText(list.Calls.size(), list.Cards) + kLineEnd;
  return "Part " + std::to_string(part) + "/" + std::to_string(parts) + ": " +
         AmountText(last - first, CardsIn(list.Calls, first, last)) + kLineEnd + "In all: " +
         AmountText(list.Calls.size(), list.Cards) + kLineEnd;
}

size_t LinesBytes(const std::vector<std::string>& lines) {
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  return bytes;
}

// The "SB" line and the closing "/EX" are joined on outside BoardSafeLine, which would otherwise
// disarm the real end mark too.
Bulletin ComposePart(const BulletinFrame& frame, const CardList& list, const ColumnLayout& layout, size_t first,
                     size_t last, size_t part, size_t parts, std::string bid) {
  // `bid` is moved from here, so the code below must read bulletin.Bid instead.
  Bulletin bulletin{std::move(bid), PartTitle(frame, list.Calls, first, last, part, parts), {}, first, last};
  std::string body = bulletin.Title + kLineEnd;
  for (const std::string& line : frame.Before) body += line + kLineEnd;
  body += FormatRows(list.Calls, first, last, layout);
  body += kLineEnd;
  body += TotalLine(list, first, last, part, parts);
  for (const std::string& line : frame.After) body += line + kLineEnd;
  // The frame's lines come safe already and no row begins with "/", so that
  // the sizes reckoned for the cut hold; this keeps it so.
  bulletin.Text = SbLine(frame, bulletin.Bid) + spool::BoardSafeLine(body) + "/EX" + kLineEnd;
  return bulletin;
}

// The most a part can take besides its rows: the title and the total line
// at their longest.
size_t PartFrameBytes(const BulletinFrame& frame, const CardList& list, const std::string& bid) {
  // A part holds at least one callsign, so the callsign count is an upper bound for the part
  // count: 120 callsigns are reckoned as "Part 120/120".
  const size_t most_parts = list.Calls.size();
  // The first 2 is the CR LF of the title line, the second the empty line before the total, and
  // the 5 is "/EX" with its CR LF.
  return SbLine(frame, bid).size() + kTitleBytes + 2 + LinesBytes(frame.Before) + 2 +
         TotalLine(list, 0, list.Calls.size(), most_parts, most_parts).size() + LinesBytes(frame.After) + 5;
}

}  // namespace

std::string AmountText(size_t calls, int64_t cards) {
  return Plural(static_cast<int64_t>(calls), "callsign") + ", " + Plural(cards, "card");
}

size_t ColumnLayout::FullRowBytes() const { return Columns * (CallWidth + 1 + CountWidth) + (Columns - 1) * kGap + 2; }

ColumnLayout LayoutFor(const std::vector<WaitingCards>& calls) {
  ColumnLayout layout;
  for (const WaitingCards& call : calls) {
    layout.CallWidth = std::max(layout.CallWidth, call.Callsign.size());
    layout.CountWidth = std::max(layout.CountWidth, std::to_string(call.Count).size());
  }
  const size_t cell = layout.CallWidth + 1 + layout.CountWidth;
  // The last cell needs no gap after it, so one gap is added to the line width. A callsign width
  // of 6 and a count width of 2 give cells of 9: (79 + 2) / (9 + 2) = 7 columns, 75 characters. A
  // cell wider than the line still gets one column, since other code divides by Columns.
  layout.Columns = std::max<size_t>(1, (kLineBytes + kGap) / (cell + kGap));
  return layout;
}

std::string FormatRows(const std::vector<WaitingCards>& calls, size_t first, size_t last, const ColumnLayout& layout) {
  std::string rows;
  rows.reserve((last - first) / layout.Columns * layout.FullRowBytes() + layout.FullRowBytes());
  for (size_t i = first; i < last; ++i) {
    // Columns are counted from `first`, not from the start of the list, so that a part begins with
    // a fresh row.
    const bool row_start = (i - first) % layout.Columns == 0;
    if (!row_start) rows.append(kGap, ' ');
    const WaitingCards& call = calls[i];
    std::string count = std::to_string(call.Count);
    rows += call.Callsign;
    // One run of blanks pads both the callsign and the count: with widths 6 and 2, "DL1AB" and "7"
    // get 1 + 1 + 1 = 3. The layout must cover these calls, or the unsigned subtraction wraps
    // around.
    rows.append(layout.CallWidth - call.Callsign.size() + 1 + layout.CountWidth - count.size(), ' ');
    rows += count;
    if ((i - first) % layout.Columns == layout.Columns - 1 || i + 1 == last) rows += kLineEnd;
  }
  return rows;
}

Composition ComposeBulletins(const BulletinFrame& frame, const CardList& list, const BidSeries& bids) {
  Composition composition;
  const std::vector<WaitingCards>& calls = list.Calls;
  const ColumnLayout layout = LayoutFor(calls);
  if (bids.Room() == 0) {
    composition.Error = "no bulletin ID is left for this month";
    return composition;
  }
  Bulletin whole = ComposePart(frame, list, layout, 0, calls.size(), 1, 1, bids.Bid(1));
  if (whole.Text.size() <= frame.MaxBytes) {
    composition.Parts.push_back(std::move(whole));
    return composition;
  }

  const size_t frame_bytes = PartFrameBytes(frame, list, bids.Bid(1));
  const size_t row_bytes = layout.FullRowBytes();
  // Past this check at least one row fits in a part, so the subtraction below cannot wrap and
  // rows_per_part is not zero.
  if (frame.MaxBytes < frame_bytes + row_bytes) {
    composition.Error = "a bulletin of " + std::to_string(frame.MaxBytes) + " bytes cannot hold one row of callsigns (" +
                        std::to_string(frame_bytes + row_bytes) + " bytes at least)";
    return composition;
  }
  // Both divisions for rows and parts round up: 100 callsigns in 7 columns make 15 rows, and at 4
  // rows per part these need 4 parts.
  const size_t rows = (calls.size() + layout.Columns - 1) / layout.Columns;
  const size_t rows_per_part = (frame.MaxBytes - frame_bytes) / row_bytes;
  const size_t parts = (rows + rows_per_part - 1) / rows_per_part;
  if (parts > bids.Room()) {
    composition.Error = "the list needs " + std::to_string(parts) + " bulletins, more than this month's IDs left (" +
                        std::to_string(bids.Room()) + "): raise max-bytes";
    return composition;
  }
  // Spread the rows evenly: the first parts take one row more than the last.
  for (size_t part = 1, row = 0; part <= parts; ++part) {
    // 15 rows in 4 parts go out as 4, 4, 4 and 3. No part gets more than rows_per_part, because
    // `parts` was rounded up.
    size_t take = rows / parts + (part <= rows % parts ? 1 : 0);
    size_t first = row * layout.Columns;
    // The last row may be partly filled: 15 rows of 7 would end at 105 in a list of 100.
    size_t last = std::min(calls.size(), (row + take) * layout.Columns);
    composition.Parts.push_back(ComposePart(frame, list, layout, first, last, part, parts, bids.Bid(part)));
    row += take;
  }
  return composition;
}

}  // namespace bulletin
