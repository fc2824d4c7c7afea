// The board ends an imported message at a line beginning with "/EX" and
// discards it at one beginning with "/AB", in any letter case; it reads a
// long line in pieces of 79 bytes and checks each piece the same way.
#pragma once

#include <string_view>

namespace bulletin {

inline constexpr size_t kBoardPieceBytes = 79;

// True when the board would take some piece of `line` for "/EX" or "/AB".
bool CarriesEndMark(std::string_view line);

}  // namespace bulletin
