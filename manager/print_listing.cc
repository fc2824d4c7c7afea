// The printed listing: dated, numbered pages of four columns.
#include "database/date_text.h"
#include "database/numbers.h"
#include "database/text.h"
#include "manager/console/console.h"
#include "manager/manager.h"
#include "platform/env.h"

namespace manager {

namespace {

constexpr int32_t kLinesPerPage = 60;
constexpr int32_t kEntriesPerPage = 4 * kLinesPerPage;

}  // namespace

void Manager::PrintListing() {
  RefreshTable();  // the file as it is now
  DrawScreenFrame();
  console_.ConsoleLine("");
  console_.ConsoleLine("Impression en cours ...");

  // Code page 437: 0x82 is the e with an acute accent.
  console_.PrinterLine(database::LeftJustify("Banque de donn\x82" "es en data du " + database::DateText(env_.Today()), 60) +
                       "page 1");
  console_.PrinterLine("");
  auto cell = [this](int32_t j) {
    return database::LeftJustify(database::NumberText(j) + "- " + std::string(Entry(j).Text()), 17);
  };
  const int32_t n = state_.EntryCount;
  int lines = 2;
  int32_t page = 0;
  for (int32_t i = 1; i <= n; ++i) {
    std::string line = "   " + cell(i);
    for (int32_t column = 1; column <= 3 && i + column * kLinesPerPage <= n; ++column) {
      line += cell(i + column * kLinesPerPage);
    }
    console_.PrinterLine(line);
    if (++lines == kLinesPerPage + 2) {
      lines = 2;
      ++page;
      console_.PrinterFormFeed();
      i += kEntriesPerPage - kLinesPerPage;
      if (i < n) {
        console_.PrinterLine(std::string(60, ' ') + "page" + database::NumberText(page + 1));
        console_.PrinterLine("");
      }
    }
  }
  console_.PrinterFormFeed();
  if (!console_.EndPrintout()) {
    // The printer failed or was not ready; a cut printout must not pass for
    // a whole one.
    console_.MoveCursor(25, 1);
    console_.ConsoleWrite("PRINTOUT INCOMPLETE: the printer did not take the whole listing");
    WaitForKeyIn(" ");
  }
}

}  // namespace manager
