// The callsigns a bulletin lists: the entries of ORVANE.DAT with cards
// waiting, in file order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace database {

struct WaitingCards {
  std::string Callsign;
  int16_t Count = 0;
};

struct CardList {
  std::vector<WaitingCards> Calls;
  int64_t Cards = 0;  // the sum of the counts listed
};

// The entries of a database file's bytes whose count is at least `min` (and
// above 0), in file order. Read as the responder reads an entry: bytes after
// the last whole entry are ignored, the order is not checked, the count is
// the number after the first ";". Left out: an entry without ";" (a
// callsign of 13 characters or more, whose count cannot be read), and an
// entry whose callsign is empty, holds a control character, or begins with
// "/", which the board would take as the end of the bulletin.
CardList ListWaitingCards(std::string_view database_bytes, int min);

}  // namespace database
