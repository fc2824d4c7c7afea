// Recording received cards: a callsign, then its new count or a change,
// applied to ORVANE.DAT as it is at that moment, so that operators at other
// terminals recording at the same time lose nothing of each other's.
#include <algorithm>
#include <utility>

#include "database/numbers.h"
#include "database/search.h"
#include "database/text.h"
#include "manager/console/console.h"
#include "manager/manager.h"
#include "platform/env.h"

namespace manager {

int16_t Manager::FindCallsign(std::string_view callsign) const {
  const auto& table = state_.QslTable;
  int16_t f = database::FindEntry(table.data(), state_.EntryCount, callsign);
  if (f > 0) return f;
  // A file that is not in order (written by hand) is searched all the same,
  // so that a callsign in it is never added a second time.
  std::string key = database::EntryKey(callsign);
  for (int32_t k = 1; k <= state_.EntryCount; ++k) {
    if (database::CompareEntryWithKey(table[k - 1].Text(), key) == 0) return static_cast<int16_t>(k);
  }
  return 0;
}

bool Manager::InsertSorted(const database::QslEntry& entry) {
  if (state_.EntryCount >= state_.TableCapacity) return false;
  auto begin = state_.QslTable.begin();
  auto end = begin + state_.EntryCount;
  auto at = std::upper_bound(begin, end, entry, database::EntryLess);
  std::move_backward(at, end, end + 1);
  *at = entry;
  ++state_.EntryCount;
  return true;
}

void Manager::RecordCard() {
  DrawScreenFrame();
  console_.ConsoleWrite(UiText(12));
  console_.ConsoleWrite(" ");
  std::string callsign(database::TrimEnd(console_.InputLine()));
  if (callsign.empty()) return;
  callsign = database::UpperCase(callsign);
  if (state_.ReadOnly) {
    LookUpOnly(callsign);
    return;
  }

  RefreshTable();  // a callsign another operator added is found
  int16_t f = FindCallsign(callsign);
  int16_t shown = 0;
  if (f > 0) {
    shown = database::CountOfEntry(Entry(f));
    console_.ConsoleWrite(UiText(14));
    console_.ConsoleLineNumber(shown);
  } else {
    if (state_.EntryCount == state_.TableCapacity) {
      console_.ConsoleLine(UiText(16));
      console_.ConsoleLine(UiText(17));
      WaitForSpace();
      return;
    }
    console_.ConsoleLine(UiText(13));
  }

  for (;;) {
    console_.ConsoleWrite(UiText(15));
    console_.ConsoleWrite(" ");
    if (f <= 0) pending_callsign_ = callsign;
    std::string answer(database::TrimEnd(console_.InputLine()));
    pending_callsign_.clear();
    if (ChangeCount(callsign, answer, &shown)) return;
    // Another operator changed the count meanwhile: the operator sees it
    // and types the count again.
    console_.ConsoleWrite(UiText(14));
    console_.ConsoleLineNumber(shown);
  }
}

bool Manager::ChangeCount(const std::string& callsign, const std::string& answer, int16_t* shown) {
  const bool relative = !answer.empty() && (answer[0] == '-' || answer[0] == '+');
  const int16_t typed = database::ParseNumber(answer);
  for (;;) {
    RefreshTable();
    if (state_.EntriesLeftOut) {
      TellOnLastRow("ORVANE.DAT was not loaded whole: nothing changed");
      return true;
    }
    const int16_t f = FindCallsign(callsign);
    const int16_t current = f > 0 ? database::CountOfEntry(Entry(f)) : 0;
    if (!answer.empty() && !relative && current != *shown) {
      const std::string text = callsign + ": " + std::to_string(*shown) + " when shown, " +
                               std::to_string(current) + " in ORVANE.DAT now: type the count again";
      console_.PrintAt(std::string(80, ' '), 25, 1);
      console_.PrintAt(text.substr(0, 79), 25, 1);
      *shown = current;
      return false;
    }
    const int16_t count = relative ? database::Wrap16(typed + current) : typed;
    if (f > 0) {
      // An empty answer, or the count the file holds, changes nothing.
      if (answer.empty() || count == current) return true;
      Entry(f) = database::MakeEntry(callsign, count);
    } else {
      // A new callsign is added, with 0 for an empty answer.
      if (!InsertSorted(database::MakeEntry(callsign, answer.empty() ? 0 : count))) {
        console_.ConsoleLine(UiText(16));
        console_.ConsoleLine(UiText(17));
        WaitForSpace();
        return true;
      }
      state_.TableModified = true;
    }
    if (CommitTable(false) != Written::kChanged) return true;
  }
}

void Manager::SaveBeforeEnding() {
  if (!staged_path_.empty()) env_.RemovePath(std::exchange(staged_path_, ""));
  if (pending_callsign_.empty()) return;
  int16_t shown = 0;
  ChangeCount(std::exchange(pending_callsign_, ""), "", &shown);
}

// The count is looked up in the file as it is now.
void Manager::LookUpOnly(const std::string& callsign) {
  database::LookupResult found = database::LookupCount(env_, kDatabaseFile, callsign);
  if (found.position > 0) {
    console_.ConsoleWrite(UiText(14));
    console_.ConsoleLineNumber(found.count);
  } else {
    console_.ConsoleLine("Not in ORVANE.DAT.");
  }
  console_.ConsoleLine(state_.ReadOnlyNotice);
  console_.ConsoleLine("Nothing can be changed in this kastryn.");
  WaitForSpace();
}

}  // namespace manager
