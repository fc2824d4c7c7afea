// The two views of the table on the screen: the listing and the totals.
#include "manager/console/console.h"
#include "manager/manager.h"

namespace manager {

void Manager::ListOnScreen() {
  RefreshTable();  // the file as it is now
  DrawScreenFrame();
  const int32_t n = state_.EntryCount;
  int rows = 0;
  auto write_entry = [this](int32_t k) {
    console_.ConsoleWriteNumber(k);
    console_.ConsoleWrite("- ");
    console_.ConsoleWrite(Entry(k).Text());
  };
  // One screen holds 60 entries in three columns of 20, and i is the entry in the first column.
  // With n = 45, row 5 shows 5, 25 and 45, while row 6 stops after 26.
  for (int32_t i = 1; i <= n; ++i) {
    write_entry(i);
    if (i + 20 <= n) {
      console_.MoveCursor(console_.CursorRow(), 25);
      write_entry(i + 20);
      if (i + 40 <= n) {
        console_.MoveCursor(console_.CursorRow(), 50);
        write_entry(i + 40);
      }
    }
    console_.ConsoleLine("");
    if (++rows == 20) {
      console_.ConsoleWrite(CentreText(UiText(18), 80));
      if (WaitForKeyIn(" A") == 2) return;
      console_.ConsoleLine("");
      rows = 0;
      // The second and third columns have shown the next 40 already: from i = 20 this and the
      // loop's own step lead to 61.
      i += 40;
    }
  }
  console_.MoveCursor(25, 1);
  // A full page has had its prompt and set rows back to 0, so only a part-filled last page waits
  // here.
  if (rows != 0) WaitForSpace();
}

void Manager::ShowStatistics() {
  RefreshTable();  // the file as it is now
  DrawScreenFrame();
  console_.ConsoleWrite(UiText(2));
  console_.ConsoleLineNumber(state_.EntryCount);
  int32_t total = 0;
  console_.PrintAt(std::string(80, ' '), 23, 1);
  console_.PrintAt(UiText(24), 23, 1);
  for (int32_t i = 1; i <= state_.EntryCount; ++i) {
    ShowProgress(i);
    total += database::CountOfEntry(Entry(i));
  }
  console_.ConsoleWrite(UiText(10));
  console_.ConsoleLineNumber(total);
  console_.ConsoleWrite(UiText(25));
  // Rounds up to printed pages of 240 entries: 240 give 1, 241 give 2.
  console_.ConsoleLineNumber((state_.EntryCount + 239) / 240);
  console_.MoveCursor(25, 1);
  WaitForSpace();
}

}  // namespace manager
