// Start-up: the size of the table, the interface texts and the database.
#include <algorithm>

#include "manager/console/console.h"
#include "manager/manager.h"
#include "platform/env.h"
#include "platform/text_reader.h"

namespace manager {

int32_t TableCapacityFor(const std::array<int64_t, 3>& free_memory) {
  // The figures are added as 32-bit signed numbers, wrapping as they would.
  uint32_t sum = 0;
  for (int64_t figure : free_memory) sum += static_cast<uint32_t>(figure);
  int32_t quotient = (static_cast<int32_t>(sum) - 10000) / 13;
  return quotient >= 32768 ? kLargestTable : quotient;
}

std::optional<int16_t> CheckTableCapacity(platform::Env& env, std::ostream& err) {
  int32_t capacity = TableCapacityFor(env.FreeMemory());
  if (capacity <= 0) {
    err << "kastryn: less than 10000 bytes of free memory, no room for the database\n";
    return std::nullopt;
  }
  return static_cast<int16_t>(capacity);
}

int RunKastryn(console::Console& console, platform::Env& env, std::ostream& err) {
  std::optional<int16_t> capacity = CheckTableCapacity(env, err);
  if (!capacity) return 1;
  Manager manager(console, env, *capacity);
  return manager.Run();
}

Manager::Manager(console::Console& console, platform::Env& env, int16_t table_capacity)
    : console_(console), env_(env) {
  state_.TableCapacity = table_capacity;
  console_.SetEndingHandler([this] { SaveBeforeEnding(); });
}

Manager::~Manager() { console_.SetEndingHandler(nullptr); }

int Manager::Run() {
  StartUp();
  return MainMenu();
}

void Manager::StartUp() {
  state_.QslTable.resize(static_cast<size_t>(state_.TableCapacity));
  LoadTexts();
  HoldDatabase();
  LoadDatabase();
  state_.TableModified = false;
}

void Manager::LoadTexts() {
  platform::TextReader reader(env_, kTextFile);
  for (int n = 1; n <= kUiTextLines; ++n) {
    if (reader.AtEnd()) break;
    state_.UiTexts[n] = reader.ReadLine();
  }
}

void Manager::LoadDatabase() {
  std::unique_ptr<platform::ByteFile> file = env_.OpenBytes(kDatabaseFile);
  int64_t on_file = file ? std::max<int64_t>(file->Size(), 0) / static_cast<int64_t>(database::kEntrySize) : 0;
  // A file that this user may not write is shown all the same; every
  // write to it fails and is reported, and it stays as it is.
  int64_t fits = std::min<int64_t>(on_file, state_.TableCapacity);
  state_.EntryCount = static_cast<int16_t>(fits);
  // A database that is there but could not be opened is not an empty one:
  // a full rewrite of the table would lose it.
  state_.EntriesLeftOut = on_file > fits || (!file && env_.FileExists(kDatabaseFile));

  DrawScreenFrame();
  console_.PrintAt(UiText(22), 23, 1);
  if (state_.ReadOnly) console_.PrintAt(state_.ReadOnlyNotice, 25, 1);
  // One read for the whole table, straight into its slots; the progress
  // line still counts the entries.
  static_assert(sizeof(database::QslEntry) == database::kEntrySize, "slots follow one another byte for byte");
  char* slots = reinterpret_cast<char*>(state_.QslTable.data());
  if (fits > 0 && !file->ReadAt(0, slots, static_cast<size_t>(fits) * database::kEntrySize)) {
    std::fill_n(state_.QslTable.begin(), fits, database::QslEntry{});
    state_.EntryCount = 0;
    state_.EntriesLeftOut = true;  // entries are there that could not be read
  }
  for (int32_t i = 1; i <= state_.EntryCount; ++i) ShowProgress(i);
  state_.SortedCount = state_.EntryCount;
  state_.FileEntryCount = state_.EntryCount;
}

}  // namespace manager
