// Sorting the table into file order and writing ORVANE.DAT whole.
#include <algorithm>

#include "manager/console/console.h"
#include "manager/manager.h"
#include "platform/file_ops.h"

namespace manager {

namespace {

const std::string kBlankRow(80, ' ');

}  // namespace

void Manager::SortTable() {
  console_.PrintAt(UiText(20), 23, 1);
  // Entries are ordered by their 13 bytes alone, so any sort gives the one
  // order of the file: entries that compare equal are identical. Mostly the
  // table is the sorted file and a few callsigns appended to it, so the
  // appended ones are sorted alone and merged in.
  auto begin = state_.QslTable.begin();
  auto end = begin + state_.EntryCount;
  auto appended = begin + std::min(state_.SortedCount, state_.EntryCount);
  if (std::is_sorted(begin, appended, database::EntryLess)) {
    std::sort(appended, end, database::EntryLess);
    std::inplace_merge(begin, appended, end, database::EntryLess);
  } else {
    std::sort(begin, end, database::EntryLess);
  }
  state_.SortedCount = state_.EntryCount;
}

bool Manager::SaveDatabase() {
  console_.PrintAt(kBlankRow, 24, 1);
  console_.PrintAt("QRX", 24, 1);
  // A table that does not hold the whole file is never written whole; left
  // unsorted, its entries keep their file positions for in-place writes.
  if (state_.EntriesLeftOut) return false;
  SortTable();
  return WriteDatabase();
}

bool Manager::WriteDatabase() {
  console_.PrintAt(kBlankRow, 23, 1);
  console_.PrintAt(UiText(21), 23, 1);
  std::string contents;
  contents.reserve(static_cast<size_t>(state_.EntryCount) * database::kEntrySize);
  for (int32_t i = 1; i <= state_.EntryCount; ++i) {
    ShowProgress(i);
    contents += Entry(i).Text();
  }
  // The old file stays whole until the new one is complete on disk; with
  // entries of the file left out of the table it is not replaced at all.
  bool written = !state_.EntriesLeftOut && platform::ReplaceFile(env_, kDatabaseFile, contents);
  if (written) {
    state_.FileEntryCount = state_.EntryCount;
  } else {
    // Table positions no longer match the file's, and what the table holds
    // must still reach the file before the program ends.
    state_.FileEntryCount = 0;
    state_.TableModified = true;
  }
  return written;
}

void Manager::TellNotWritten() {
  console_.MoveCursor(25, 1);
  console_.ConsoleWrite("ORVANE.DAT NOT WRITTEN: the change is kept in memory until the next save");
  WaitForKeyIn(" ");
}

}  // namespace manager
