// The database manager: its program-wide state and its operations.
//
// One Manager lives for the whole run. Start-up sizes and loads QslTable,
// then MainMenu loops until the operator leaves; Run returns the exit
// status instead of ending the process, so that tests and the fuzzer can
// run the whole program in-process.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "database/entry.h"

namespace console {
class Console;
}
namespace platform {
class Env;
class FileLock;
}

namespace manager {

constexpr int kUiTextLines = 30;
constexpr int16_t kLargestTable = 32500;
inline constexpr char kDatabaseFile[] = "ORVANE.DAT";
inline constexpr char kTextFile[] = "KASTRYN.TXT";
// Held by the one kastryn that may change the database, beside it.
inline constexpr char kLockFile[] = "KASTRYN.LCK";

// Memory for the table that comes zeroed from the system, slots made
// without writing them again: a table of 32500 slots costs only the part
// that is loaded. Only for a vector that is sized once and never shrunk.
template <typename T>
struct ZeroedAllocator {
  static_assert(std::is_trivially_copyable_v<T>);
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    if (void* memory = std::calloc(n, sizeof(T))) return static_cast<T*>(memory);
    throw std::bad_alloc();
  }
  void deallocate(T* memory, size_t) { std::free(memory); }
  template <typename U>
  void construct(U*) {}  // all bytes 0 already, as value-initialised
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

// The state that lives from start-up to exit.
struct ManagerState {
  // TableCapacity slots, all bytes 0 until loaded; entry k is QslTable[k - 1].
  std::vector<database::QslEntry, ZeroedAllocator<database::QslEntry>> QslTable;
  int16_t EntryCount = 0;
  int16_t TableCapacity = 0;
  // A callsign was appended (or a change could not reach the file): the
  // table must be sorted and written whole before the program ends.
  bool TableModified = false;
  std::array<std::string, kUiTextLines + 1> UiTexts;  // [0] unused

  // Entries 1 to SortedCount are in file order and searched by bisection;
  // the entries after them were appended in this run and are scanned.
  int16_t SortedCount = 0;
  // Entries 1 to FileEntryCount stand at the same positions in ORVANE.DAT,
  // so a changed count can be written in place.
  int16_t FileEntryCount = 0;
  // ORVANE.DAT held more entries than the table: a full rewrite would lose
  // the ones left out, so none is made.
  bool EntriesLeftOut = false;
  // Another kastryn has ORVANE.DAT open, or its lock could not be had:
  // this run shows the database and changes nothing on disk. What row 25
  // of the main menu says then.
  bool ReadOnly = false;
  std::string ReadOnlyNotice;
};

// TableCapacity from the three free-memory figures: their 32-bit sum less
// 10000 bytes of reserve, in 13-byte entries; 32768 and more give 32500.
// Zero or below means there is no room for a table.
int32_t TableCapacityFor(const std::array<int64_t, 3>& free_memory);

// Blanks to centre `text` in `width` columns, then the text.
std::string CentreText(std::string_view text, int width);

class Manager {
 public:
  Manager(console::Console& console, platform::Env& env, int16_t table_capacity);
  ~Manager();

  // Start-up, then the main menu until the operator leaves. The exit status.
  int Run();

  // Start-up: the table, the texts and the database, up to the main menu.
  void StartUp();
  void LoadTexts();
  // Takes the lock that lets this run change ORVANE.DAT, or makes it
  // read-only when another run holds it.
  void HoldDatabase();
  void LoadDatabase();

  // Screen helpers shared by every screen.
  void DrawScreenFrame();
  // Called once per entry of long loops, and mostly with the value the row
  // shows already (a step is a hundredth of a percent): within one loop
  // (the entry number rising, the same EntryCount) nothing is written until
  // the entry at which the value changes.
  void ShowProgress(int32_t i) {
    if (state_.EntryCount == progress_.entries && i > progress_.entry && i < progress_.next_change) {
      progress_.entry = i;
      return;
    }
    WriteProgress(i);
  }
  void WaitForSpace();
  int16_t WaitForKeyIn(std::string_view keys);

  // The main menu; returns the exit status when the operator leaves.
  int MainMenu();
  // Saves when needed; the exit status, or nothing when the operator went
  // back to the menu after a failed save.
  std::optional<int> ExitProgram();
  // What leaving does when the terminal hangs up or the program is asked to
  // terminate: the save, if one is needed, with nobody to ask.
  void SaveBeforeEnding();

  // Sorting and saving. The writers return false when ORVANE.DAT was left
  // as it was; the table is unchanged either way.
  void SortTable();
  bool SaveDatabase();
  bool WriteDatabase();

  // The operations of the main menu.
  void RecordCard();
  void ListOnScreen();
  void PrintListing();
  void ShowStatistics();
  void PurgeZeroCounts();

  // The table search: bisection over the sorted entries, then a scan of the
  // entries appended in this run. The index found, or 0.
  int16_t FindCallsign(std::string_view callsign) const;

  const std::string& UiText(int n) const { return state_.UiTexts[n]; }
  database::QslEntry& Entry(int32_t k) { return state_.QslTable[k - 1]; }
  ManagerState& state() { return state_; }

 private:
  // Tells the operator on row 25 that ORVANE.DAT could not be written and
  // waits for the space bar.
  void TellNotWritten();
  // `text` alone on row 25, then the space bar.
  void TellOnLastRow(std::string_view text);
  // Recording in a read-only run: the count on disk now, changed never.
  void LookUpOnly(const std::string& callsign);
  void WriteProgress(int32_t i);
  bool WriteEntryInPlace(int16_t f);
  void CompactZeroCounts();

  console::Console& console_;
  platform::Env& env_;
  ManagerState state_;
  std::unique_ptr<platform::FileLock> database_lock_;
  std::string progress_text_;
  // The progress shown last: for entry `entry` of `entries`, the same
  // until entry `next_change`.
  struct {
    int32_t entries = 0, entry = 0, next_change = 0;
  } progress_;
};

// The whole program over a console and an Env: the free-memory check
// (a message on `err` and status 1 when there is no room), then Run.
int RunKastryn(console::Console& console, platform::Env& env, std::ostream& err);

// Free-memory check alone, for callers that must check before they open
// the terminal. TableCapacity, or nothing after a message on `err`.
std::optional<int16_t> CheckTableCapacity(platform::Env& env, std::ostream& err);

}  // namespace manager
