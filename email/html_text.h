// The text of an HTML body, as a mail reader shows it: one line for each
// paragraph, line break, list item or table row; scripts and styles left
// out; entities decoded. Read by libxml2's HTML parser, which takes any
// markup, broken or not. libxml2 (and ICU, which it brings) is loaded only
// for the first HTML body: loading it takes longer than the rest of an
// answer, and most mail has a plain text.
#pragma once

#include <string>
#include <string_view>

namespace email {

// `html` in UTF-8; the text in UTF-8 with LF line ends ("" where libxml2
// cannot be loaded).
std::string TextOfHtml(std::string_view html);

}  // namespace email
