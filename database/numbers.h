// Conversions between text and the signed 16-bit numbers used for counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace database {

// Skips leading blanks, takes one optional sign and the run of digits that
// follows; no digit gives 0. Out-of-range values wrap modulo 65536.
int16_t ParseNumber(std::string_view text);

// The digits of n after a blank (zero or positive) or a "-" (negative).
std::string NumberText(int32_t n);

// Counts are 16-bit and wrap around beyond their range.
inline int16_t Wrap16(int32_t n) { return static_cast<int16_t>(static_cast<uint16_t>(n)); }

}  // namespace database
