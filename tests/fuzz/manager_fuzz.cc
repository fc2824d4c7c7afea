/*
 * Turns fuzz bytes into key presses, runs the manager on them in-process and checks what it does
 * to the database file. The manager works through a WatchedEnv, which passes renames on to the
 * station's environment and compares the database before and after each one that replaces it. A
 * broken rule aborts at that rewrite, not at the end of the run. The callsigns dropped with count
 * 0 are handed back through the caller's set, so that the caller can tell a purge from a loss.
 */
#include "tests/fuzz/manager_fuzz.h"

#include <algorithm>
#include <vector>

#include "database/entry.h"
#include "database/text.h"
#include "manager/console/console.h"
#include "manager/console/testing/scripted_terminal.h"
#include "manager/manager.h"

namespace fuzz {

namespace {

using namespace console::keys;

constexpr size_t kMostKeys = 256;
// Indexed by byte - 0xF0, so 0xF0 types kUp and 0xFF stands for no key yet. Changing the order
// changes what stored inputs do.
constexpr int16_t kSpecialKeys[16] = {kUp,     kDown,   kLeft,   kRight, kPageUp, kPageDown, kHome,  kEnd,
                                      kInsert, kDelete, kF1,     kF1 - 9, kEnter, kEsc,      kBackspace,
                                      console::testing::kNoKeyYet};

struct Interrupted {};

// Reads whole entries only; a shorter tail is left out, which is why CheckDatabase tests the size
// separately.
std::vector<database::QslEntry> EntriesOf(std::string_view file) {
  std::vector<database::QslEntry> entries;
  for (size_t at = 0; at + database::kEntrySize <= file.size(); at += database::kEntrySize) {
    entries.push_back(database::EntryFromText(file.substr(at, database::kEntrySize)));
  }
  return entries;
}

bool InOrder(std::string_view file) {
  const std::vector<database::QslEntry> entries = EntriesOf(file);
  return std::is_sorted(entries.begin(), entries.end(), database::EntryLess);
}

// The key keeps its ";", so "F5ABC;12" gives "F5ABC;" and cannot be confused with a longer
// callsign. Text without a ";" gives an empty key. The callers' purged set holds keys in this
// form.
std::string KeyOf(const database::QslEntry& entry) {
  std::string_view text = entry.Text();
  return std::string(text.substr(0, text.find(';') + 1));
}

// Checks every full rewrite of ORVANE.DAT: the new file is whole, in order
// where the old one was, and holds every callsign of the old one except empty entries and
// those with count 0.
class WatchedEnv : public platform::EnvWrapper {
 public:
  WatchedEnv(FuzzStation& station, std::set<std::string>* purged)
      : EnvWrapper(&station.env), station_(station), purged_(purged) {}

  bool RenameOver(const std::string& temp_path, const std::string& name) override {
    const bool database = name == manager::kDatabaseFile;
    // The old content must be read before the rename, which replaces it.
    const std::string before = database ? station_.dir.Read(manager::kDatabaseFile) : "";
    const bool renamed = target()->RenameOver(temp_path, name);
    if (!database || !renamed) return renamed;
    ++rewrites;
    const std::string after = station_.dir.Read(manager::kDatabaseFile);
    // A recorded count keeps the file's own order, as a write in place would;
    // a file in order stays in order.
    if (InOrder(before)) CheckDatabase(after);
    const std::vector<database::QslEntry> kept = EntriesOf(after);
    std::set<std::string> kept_keys;
    for (const database::QslEntry& entry : kept) kept_keys.insert(KeyOf(entry));
    // Each old entry must be accounted for: unchanged, present with another count, empty, or
    // dropped with count 0. From the start database, "DL1AA;0" may vanish and is noted as
    // "DL1AA;", while losing "W1AW;1" fails.
    for (const database::QslEntry& entry : EntriesOf(before)) {
      if (std::find(kept.begin(), kept.end(), entry) != kept.end()) continue;
      // A recorded count rewrites the file with the callsign's new count.
      if (kept_keys.count(KeyOf(entry)) != 0) continue;
      // A purge also drops empty entries (blanks and NULs).
      if (database::TrimEnd(entry.Text()).empty()) continue;
      Check(entry.Text().find(";0") != std::string_view::npos, "only entries with count 0 leave the file");
      if (purged_) purged_->insert(KeyOf(entry));
    }
    return renamed;
  }

  int rewrites = 0;

 private:
  FuzzStation& station_;
  std::set<std::string>* purged_;
};

}  // namespace

std::string StartDatabase() {
  std::string file;
  for (const char* text : {"DL1AA;0", "F5ABC;12", "F6KQB;-3", "G4NOP;0", "ON7ZZ;32767", "W1AW;1"}) {
    file += database::EntryFromText(text).Text();
  }
  return file;
}

void CheckDatabase(std::string_view file) {
  Check(file.size() % database::kEntrySize == 0, "ORVANE.DAT holds whole entries");
  Check(InOrder(file), "ORVANE.DAT is in file order");
}

int RunManager(FuzzStation& station, std::string_view keys, std::set<std::string>* purged) {
  console::testing::ScriptedTerminal terminal;
  for (char c : keys.substr(0, std::min(keys.size(), kMostKeys))) {
    const uint8_t byte = static_cast<uint8_t>(c);
    terminal.Key(byte >= 0xF0   ? kSpecialKeys[byte - 0xF0]
                 : byte == 0xEF ? console::testing::kHangUp
                 : byte == 0    ? console::testing::kNoKeyYet
                                : byte);
  }
  // Typed after the input's own keys, even when those were cut at kMostKeys.
  terminal.Key(kEsc);
  terminal.empty_poll_limit = 100;

  WatchedEnv env(station, purged);
  console::Console console(terminal, env);
  console.SetInterruptHandler([] { throw Interrupted{}; });
  manager::Manager manager(console, env, static_cast<int16_t>(kTableCapacity));
  // Running out of keys, an interrupt and a hang-up are normal ways for a run to end, so the
  // rewrites are still returned. Any other exception escapes to the fuzzer.
  try {
    manager.Run();
  } catch (const console::testing::ScriptExhausted&) {
  } catch (const Interrupted&) {
  } catch (const console::testing::HungUp&) {
  }
  return env.rewrites;
}

}  // namespace fuzz
