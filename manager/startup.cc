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
  // A missing database is made empty (where this user may).
  env_.OpenBytes(kDatabaseFile);
  DrawScreenFrame();
  console_.PrintAt(UiText(22), 23, 1);
  if (state_.ReadOnly) console_.PrintAt(state_.ReadOnlyNotice, 25, 1);
  ReadTableFrom(env_.OpenReadOnly(kDatabaseFile));
  // The progress line still counts the entries read at once.
  for (int32_t i = 1; i <= state_.EntryCount; ++i) ShowProgress(i);
}

}  // namespace manager
