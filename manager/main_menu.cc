// The main menu, the program's one loop, and the way out of it.
#include <vector>

#include "manager/console/console.h"
#include "manager/manager.h"
#include "manager/popup_menu.h"

namespace manager {

int Manager::MainMenu() {
  for (;;) {
    RefreshTable();  // the count of entries as the file holds them now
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
  // Every change reached the file when it was made; after new callsigns the
  // file is rewritten, sorted, as it is now. Should that fail, nothing is
  // lost.
  if (state_.TableModified) SaveDatabase();
  console_.MoveCursor(24, 80);
  return 0;
}

}  // namespace manager
