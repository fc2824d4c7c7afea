// What kastryn sends to the printer PRN: listings in code page 437, CR LF
// line ends, a form feed after each page.
#pragma once

#include <string_view>
#include <vector>

namespace printing {

// How kastryn begins a listing: the first page's header line.
inline constexpr std::string_view kListingStart = "Banque de donn\x82" "es en data du ";

// What kastryn sent to PRN, cut into its listings: a new one begins where
// a form feed is followed by the start of a listing. Two kastryn writing
// one after the other so quickly that the pipe cannot tell their closes
// apart are so still two jobs.
std::vector<std::string_view> SplitListings(std::string_view sent);

}  // namespace printing
