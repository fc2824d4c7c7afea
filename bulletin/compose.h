// The bulletin text: the board's import form of a bulletin, the callsigns
// in aligned columns, a total, and the cut into parts of a bounded size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bid.h"
#include "database/card_list.h"

namespace bulletin {

using database::CardList;
using database::ListWaitingCards;
using database::WaitingCards;

// The board takes titles of at most 60 characters.
inline constexpr size_t kTitleBytes = 60;
inline constexpr size_t kLineBytes = 79;

// Cells "CALLSIGN count" of equal width, `Columns` of them to a row, two
// blanks apart, the callsign left-aligned and the count right-aligned.
struct ColumnLayout {
  size_t CallWidth = 1;
  size_t CountWidth = 1;
  size_t Columns = 1;

  size_t FullRowBytes() const;  // with its CR LF
};

// The widest callsign and count of the list decide the cell; as many cells
// as fit in a line of 79 characters.
ColumnLayout LayoutFor(const std::vector<WaitingCards>& calls);

// The rows for calls[first, last), each ended by CR LF, without trailing
// blanks.
std::string FormatRows(const std::vector<WaitingCards>& calls, size_t first, size_t last, const ColumnLayout& layout);

// "12 callsigns, 47 cards", "1 callsign, 1 card".
std::string AmountText(size_t calls, int64_t cards);

// What every part of the bulletin shares.
// The title and the lines come as the board may take them (BoardSafeLine).
struct BulletinFrame {
  std::string To;       // "QSL" or "QSL@FRA"
  std::string OwnCall;  // the sender
  std::string Title;    // the title with {call} and {month} replaced
  std::vector<std::string> Before;
  std::vector<std::string> After;
  size_t MaxBytes = 0;
};

struct Bulletin {
  std::string Bid;
  std::string Title;
  std::string Text;  // "SB" line to "/EX", CR LF line ends
  size_t First = 0;  // the callsigns it lists: calls[First, Last)
  size_t Last = 0;
};

struct Composition {
  std::vector<Bulletin> Parts;
  std::string Error;  // why nothing could be composed
};

// One bulletin when the whole list fits in MaxBytes, else parts of at most
// MaxBytes each, with row counts as equal as can be and no callsign split;
// part k takes the k-th BID of `bids`.
Composition ComposeBulletins(const BulletinFrame& frame, const CardList& list, const BidSeries& bids);

}  // namespace bulletin
