/*
 * Tests a line for a mark at bytes 0, 79, 158 and so on to its end.
 */
#include "bulletin/end_mark.h"

namespace bulletin {

namespace {

bool IsMark(std::string_view piece) {
  if (piece.size() < 3 || piece[0] != '/') return false;
  // Clearing bit 0x20 turns 'e' (0x65) into 'E' (0x45).
  char a = static_cast<char>(piece[1] & ~0x20);
  char b = static_cast<char>(piece[2] & ~0x20);
  return (a == 'E' && b == 'X') || (a == 'A' && b == 'B');
}

}  // namespace

bool CarriesEndMark(std::string_view line) {
  for (size_t at = 0; at < line.size(); at += kBoardPieceBytes) {
    if (IsMark(line.substr(at))) return true;
  }
  return false;
}

}  // namespace bulletin
