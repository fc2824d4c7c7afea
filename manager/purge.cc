// Purging: callsigns whose count is zero leave the table and the file.
#include "database/text.h"
#include "manager/console/console.h"
#include "manager/manager.h"

namespace manager {

namespace {

bool HoldsZeroCount(const database::QslEntry& entry) {
  return entry.Text().find(";0") != std::string_view::npos;
}

bool IsEmpty(const database::QslEntry& entry) { return database::TrimEnd(entry.Text()).empty(); }

}  // namespace

void Manager::PurgeZeroCounts() {
  if (state_.ReadOnly) {
    TellOnLastRow("READ ONLY: nothing purged");
    return;
  }
  console_.PrintAt(std::string(80, ' '), 23, 1);
  console_.PrintAt(UiText(23), 23, 1);
  // The counts that are 0 in the file at the moment of the purge: when
  // another kastryn wrote meanwhile, the purge starts again from its file.
  for (Written written = Written::kChanged; written == Written::kChanged;) {
    RefreshTable();
    if (state_.EntriesLeftOut) {
      // A rewrite would drop the entries that are on file but not in the
      // table (too many, or a file that could not be read).
      console_.MoveCursor(25, 1);
      console_.ConsoleWrite("ORVANE.DAT was not loaded whole: nothing purged");
      WaitForKeyIn(" ");
      return;
    }
    SortTable();
    console_.PrintAt(std::string(80, ' '), 23, 1);
    CompactZeroCounts();

    // Empty entries at the end are dropped, and of identical entries at the
    // end only one copy stays.
    int32_t i = state_.EntryCount;
    while (i >= 1 && IsEmpty(Entry(i))) --i;
    state_.EntryCount = static_cast<int16_t>(i);
    if (state_.EntryCount >= 1) {
      const database::QslEntry last = Entry(state_.EntryCount);
      i = state_.EntryCount - 1;
      while (i >= 1 && Entry(i) == last) --i;
      state_.EntryCount = static_cast<int16_t>(i + 1);
    }
    written = WriteDatabase();
  }
  DrawScreenFrame();
}

// One pass that keeps the entries without ";0" in their order, and fills
// the places freed at the end with blanks: the same table as removing the
// zero counts one by one, in time linear in the number of entries.
void Manager::CompactZeroCounts() {
  const int32_t n = state_.EntryCount;
  int32_t kept = 0;
  for (int32_t i = 1; i <= n; ++i) {
    ShowProgress(i);
    if (HoldsZeroCount(Entry(i))) continue;
    ++kept;
    if (kept != i) Entry(kept) = Entry(i);
  }
  for (int32_t i = kept + 1; i <= n; ++i) Entry(i).bytes.fill(' ');
  state_.EntryCount = static_cast<int16_t>(kept);
}

}  // namespace manager
