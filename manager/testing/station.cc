/*
 * Builds a throwaway station directory and drives a manager in it from scripted keys. A
 * constructor lays out the files, tests queue keys, then run the program or single operations, and
 * the helpers at the end read what the screens showed. Keys have to be queued before the operation
 * that reads them.
 */
#include "manager/testing/station.h"

#include "database/entry.h"
#include "database/text.h"

namespace manager::testing {

const char* const kTexts[kUiTextLines] = {
    "KASTRYN TEST", "Held:",   "Record",  "List",    "Print",  "Stats",   "Purge",      "Quit",
    "Menu",         "Cards:",  "Press space", "Call:", "Added.", "Count:", "New:",     "Full 1",
    "Full 2",       "Space or A", "Done", "Sorting", "Writing", "Loading", "Purging",  "Counting",
    "Pages:",       "unused 26", "unused 27", "unused 28", "unused 29", "unused 30",
};

std::string Entries(std::initializer_list<std::string_view> texts) {
  std::string bytes;
  for (std::string_view text : texts) bytes += database::LeftJustify(text, database::kEntrySize);
  return bytes;
}

// The order is by number, not by text: E10 comes after E9, though as text it sorts before E2.
std::string NumberedEntries(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) {
    bytes += database::MakeEntry("E" + std::to_string(i), static_cast<int16_t>(i)).Text();
  }
  return bytes;
}

// own_dir_ is declared before dir, so the directory exists when the reference binds to it.
Station::Station(const char* database)
    : own_dir_(std::make_unique<platform::testing::TempDir>()), dir(*own_dir_) {
  std::string texts;
  for (const char* line : kTexts) texts += std::string(line) + "\r\n";
  dir.Write("KASTRYN.TXT", texts);
  if (database) dir.Write("ORVANE.DAT", database);
  keys.record_screens = true;
  console.SetInterruptHandler([] { throw Interrupted{}; });
}

// own_dir_ stays null here: `first` owns the directory and must outlive this station.
Station::Station(SecondOperator, const Station& first) : dir(first.dir) {
  keys.record_screens = true;
  console.SetInterruptHandler([] { throw Interrupted{}; });
}

// A fresh menu stands on item 1, so item 3 takes two Downs and Enter.
Station& Station::Choose(int item) {
  for (int i = 1; i < item; ++i) keys.Key(console::keys::kDown);
  keys.Key(console::keys::kEnter);
  return *this;
}

// The reference holds until EndRun or the next StartUp, which replaces the manager. A refused
// capacity becomes 0.
Manager& Station::StartUp() {
  std::optional<int16_t> capacity = CheckTableCapacity(env, err);
  manager_ = std::make_unique<Manager>(console, env, capacity.value_or(0));
  manager_->StartUp();
  return *manager_;
}

std::string Station::FindRow(std::string_view text) const {
  const auto& screens = keys.screens();
  for (auto screen = screens.rbegin(); screen != screens.rend(); ++screen) {
    for (int row = 1; row <= console::kRows; ++row) {
      std::string line = screen->RowText(row);
      if (line.find(text) != std::string::npos) return line;
    }
  }
  return "";
}

// Other exceptions, Interrupted among them, pass through to the test.
bool Stopped(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const console::testing::ScriptExhausted&) {
    return true;
  }
  return false;
}

bool ToldNotWritten(const Station& station) {
  const std::string row = station.Row(25);
  return row.find("NOT WRITTEN") != std::string::npos || row.find("NOT SAVED") != std::string::npos;
}

}  // namespace manager::testing
