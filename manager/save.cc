// Sorting the table into file order and writing ORVANE.DAT whole.
#include <algorithm>

#include "manager/console/console.h"
#include "manager/manager.h"

namespace manager {

namespace {

const std::string kBlankRow(80, ' ');

}  // namespace

void Manager::SortTable() {
  console_.PrintAt(UiText(20), 23, 1);
  // Entries are ordered by their 13 bytes alone, so any sort gives the one
  // order of the file: entries that compare equal are identical. Mostly the
  // table is the sorted file already.
  auto begin = state_.QslTable.begin();
  auto end = begin + state_.EntryCount;
  if (!std::is_sorted(begin, end, database::EntryLess)) std::sort(begin, end, database::EntryLess);
}

Written Manager::SaveDatabase() {
  console_.PrintAt(kBlankRow, 24, 1);
  console_.PrintAt("QRX", 24, 1);
  for (;;) {
    RefreshTable();
    // A table that does not hold the whole file is never written whole.
    if (state_.EntriesLeftOut) return Written::kFailed;
    SortTable();
    Written written = WriteDatabase();
    if (written != Written::kChanged) return written;
  }
}

Written Manager::WriteDatabase() {
  console_.PrintAt(kBlankRow, 23, 1);
  console_.PrintAt(UiText(21), 23, 1);
  return CommitTable(true);
}

void Manager::TellNotWritten() {
  console_.MoveCursor(25, 1);
  console_.ConsoleWrite("ORVANE.DAT NOT WRITTEN: nothing was changed; type it again");
  WaitForKeyIn(" ");
}

}  // namespace manager
