// Text helpers shared by both programs. Texts are single-byte code page 437
// strings held in std::string; positions are 1-based as in the design.
#pragma once

#include <string>
#include <string_view>

namespace database {

// Changes only the letters a to z.
std::string UpperCase(std::string_view text);

// Trimming removes blanks and NUL bytes, never tabs.
std::string_view TrimStart(std::string_view text);
std::string_view TrimEnd(std::string_view text);

// 1-based position of the first occurrence of `what` in `text`; 0 when there
// is none or `what` is empty.
int Pos(std::string_view what, std::string_view text);

// Left-justifies `text` into exactly `width` bytes: blank-filled or cut.
std::string LeftJustify(std::string_view text, size_t width);

}  // namespace database
