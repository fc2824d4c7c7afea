// Recording received cards: a callsign, then its new count or a change.
#include "database/numbers.h"
#include "database/search.h"
#include "database/text.h"
#include "manager/console/console.h"
#include "manager/manager.h"
#include "platform/env.h"

namespace manager {

int16_t Manager::FindCallsign(std::string_view callsign) const {
  const auto& table = state_.QslTable;
  int16_t f = database::FindEntry(table.data(), state_.SortedCount, callsign);
  if (f > 0) return f;
  // Entries appended in this run lie after the sorted ones, in the order
  // they were typed; they keep their places until the next full rewrite.
  std::string key = database::EntryKey(callsign);
  for (int32_t k = state_.SortedCount + 1; k <= state_.EntryCount; ++k) {
    if (database::CompareEntryWithKey(table[k - 1].Text(), key) == 0) return static_cast<int16_t>(k);
  }
  return 0;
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

  int16_t f = FindCallsign(callsign);
  int16_t current = 0;
  if (f > 0) {
    current = database::CountOfEntry(Entry(f));
    console_.ConsoleWrite(UiText(14));
    console_.ConsoleLineNumber(current);
  } else {
    if (state_.EntryCount == state_.TableCapacity) {
      console_.ConsoleLine(UiText(16));
      console_.ConsoleLine(UiText(17));
      WaitForSpace();
      return;
    }
    ++state_.EntryCount;
    f = state_.EntryCount;
    Entry(f) = database::MakeEntry(callsign, 0);
    state_.TableModified = true;
    console_.ConsoleLine(UiText(13));
  }

  console_.ConsoleWrite(UiText(15));
  console_.ConsoleWrite(" ");
  std::string answer(database::TrimEnd(console_.InputLine()));
  int16_t count = database::ParseNumber(answer);
  if (!answer.empty() && (answer[0] == '-' || answer[0] == '+')) count = database::Wrap16(count + current);
  if (answer.empty() || count == current) return;

  Entry(f) = database::MakeEntry(callsign, count);
  // An entry appended in this run is not in the file yet: it goes there
  // with the next full rewrite, never into a hole past the file's end.
  if (f <= state_.FileEntryCount && !WriteEntryInPlace(f)) {
    state_.TableModified = true;
    TellNotWritten();
  }
}

// The other kastryn may have changed the count since this one loaded the
// table, so it is looked up in the file.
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

bool Manager::WriteEntryInPlace(int16_t f) {
  std::unique_ptr<platform::ByteFile> file = env_.OpenExistingForUpdate(kDatabaseFile);
  return file && file->WriteAt(static_cast<int64_t>(f - 1) * database::kEntrySize, Entry(f).bytes.data(),
                               database::kEntrySize) &&
         file->Sync();
}

}  // namespace manager
