// The text of an HTML body, as a mail reader shows it: one line for each
// paragraph, line break, list item or table row; scripts and styles left
// out; entities decoded. Read by libxml2's HTML parser, which takes any
// markup, broken or not.
#pragma once

#include <string>
#include <string_view>

namespace email {

// `html` in UTF-8; the text in UTF-8 with LF line ends.
std::string TextOfHtml(std::string_view html);

}  // namespace email
