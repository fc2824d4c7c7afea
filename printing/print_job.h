// One listing handed to CUPS as one job, with the tools a Linux user
// prints text with: enscript sets the code-page-437 text in PostScript
// (its "ibmpc" input encoding: accents and all as the PC showed them),
// and lp, CUPS's own client, gives it to the destination.
#pragma once

#include <string>
#include <string_view>

namespace printing {

// enscript sets one page of the listing on one sheet: no header of its
// own, 63 lines to the sheet (a listing's page is 62 lines, and its form
// feed then ends the sheet without an empty one after it).
// `listing` goes to enscript as kastryn wrote it. lp says the request id
// on standard output. False, the reason in `error`, when either tool could
// not be run or failed.
bool PrintListing(const std::string& destination, const std::string& title, std::string_view listing,
                  std::string* error);

}  // namespace printing
