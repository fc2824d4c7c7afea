// The main menu, the program's one loop, and the way out of it.
#include <vector>

#include "manager/console/console.h"
#include "manager/manager.h"
#include "manager/popup_menu.h"

namespace manager {

int Manager::MainMenu() {
  for (;;) {
    DrawScreenFrame();
    console_.ConsoleWrite(UiText(2));
    console_.ConsoleWriteNumber(state_.EntryCount);
    console_.ConsoleWrite("/");
    console_.ConsoleWriteNumber(state_.TableCapacity);
    console_.ConsoleLine(" (max)");
    console_.ConsoleLine("");
    if (state_.ReadOnly) console_.PrintAt(state_.ReadOnlyNotice, 25, 1);

    std::vector<std::string> items(&state_.UiTexts[3], &state_.UiTexts[9]);
    switch (PopupMenu(console_, items, UiText(9), 2)) {
      case 1: RecordCard(); break;
      case 2: ListOnScreen(); break;
      case 3: PrintListing(); break;
      case 4: ShowStatistics(); break;
      case 5: PurgeZeroCounts(); break;
      default:  // 6 or Esc
        if (std::optional<int> status = ExitProgram()) return *status;
    }
  }
}

std::optional<int> Manager::ExitProgram() {
  if (state_.TableModified && !SaveDatabase()) {
    // The new callsigns are only in memory: never drop them unasked.
    console_.MoveCursor(25, 1);
    console_.ConsoleWrite("ORVANE.DAT NOT SAVED. Space: back to the menu, Esc: leave without saving");
    if (WaitForKeyIn(" \x1b") == 1) return std::nullopt;
    console_.MoveCursor(24, 80);
    return 1;
  }
  console_.MoveCursor(24, 80);
  return 0;
}

void Manager::SaveBeforeEnding() {
  if (state_.TableModified) SaveDatabase();
}

}  // namespace manager
