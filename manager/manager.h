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
class ReadOnlyFile;
class TurnLock;
}

namespace manager {

constexpr int kUiTextLines = 30;
constexpr int16_t kLargestTable = 32500;
inline constexpr char kDatabaseFile[] = "ORVANE.DAT";
inline constexpr char kTextFile[] = "KASTRYN.TXT";
// Beside the database: held by the kastryn whose turn it is to write it.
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
  // Entries 1 to EntryCount are ORVANE.DAT as it was last read or written:
  // sorted, at their places in the file.
  std::vector<database::QslEntry, ZeroedAllocator<database::QslEntry>> QslTable;
  int16_t EntryCount = 0;
  int16_t TableCapacity = 0;
  // A callsign was added in this run: the file is rewritten, sorted, on
  // leaving, as it is then.
  bool TableModified = false;
  std::array<std::string, kUiTextLines + 1> UiTexts;  // [0] unused

  // ORVANE.DAT held more entries than the table, or could not be read: a
  // full rewrite would lose the ones left out, so none is made.
  bool EntriesLeftOut = false;
  // This user may not change ORVANE.DAT: this run shows the database and
  // changes nothing on disk. What row 25 of the main menu says then.
  bool ReadOnly = false;
  std::string ReadOnlyNotice;
};

// How a rewrite of ORVANE.DAT from the table went.
enum class Written {
  kDone,     // the file now holds the table
  kChanged,  // another kastryn changed the file since it was read: nothing written
  kFailed,   // nothing written; row 25 said why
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
  // Makes this run read-only where this user may not change ORVANE.DAT.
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

  // What leaving does when the terminal hangs up or the program is asked to
  // terminate: a new callsign being recorded is added with 0.
  void SaveBeforeEnding();

  // The main menu; returns the exit status when the operator leaves.
  int MainMenu();
  // Saves when needed; the exit status, or nothing when the operator went
  // back to the menu after a failed save.
  std::optional<int> ExitProgram();
  // Sorting and saving: the table, sorted, replaces ORVANE.DAT whole, and
  // only when the file is still what the table was read from.
  void SortTable();
  Written SaveDatabase();
  Written WriteDatabase();

  // Reads ORVANE.DAT into the table again when it changed since it was
  // last read or written (another kastryn wrote it): a look at its stamp,
  // and a read only then.
  void RefreshTable();
  // The table as ORVANE.DAT during a write turn, from a temporary file
  // renamed over it; `progress` shows the entries written on row 24. On
  // kChanged and kFailed the table is read again at the next refresh.
  Written CommitTable(bool progress);

  // The operations of the main menu.
  void RecordCard();
  void ListOnScreen();
  void PrintListing();
  void ShowStatistics();
  void PurgeZeroCounts();

  // The table search: bisection, then a scan for a file that is not in
  // order. The index found, or 0.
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
  // One change of a callsign's count, applied to the file as it is then:
  // `answer` as typed; `shown` the count the operator saw, which an
  // absolute count must still find (else it is set to the count now and
  // false is returned, nothing changed).
  bool ChangeCount(const std::string& callsign, const std::string& answer, int16_t* shown);
  // Adds `entry` at its place in the sorted table; false when it is full.
  bool InsertSorted(const database::QslEntry& entry);
  void CompactZeroCounts();
  // Waits for the write turn, showing on row 25 who holds it once that
  // takes longer than a moment; nullptr when the operator gave up with Esc
  // or the turn cannot be had (row 25 then said why).
  std::unique_ptr<platform::TurnLock> TakeTurn();
  // Row 25's waiting notice, shown while the turn was waited for, cleared.
  void ClearWaitingNotice();
  // ORVANE.DAT is still the file the table was last read from or written to.
  bool TableIsCurrent();
  void ReadTableFrom(std::unique_ptr<platform::ReadOnlyFile> file);

  console::Console& console_;
  platform::Env& env_;
  ManagerState state_;
  // A new callsign shown as added whose count is being asked for: a
  // hang-up meanwhile adds it with 0, as leaving would.
  std::string pending_callsign_;
  // The new ORVANE.DAT written beside it while the turn is waited for,
  // which a hang-up meanwhile removes.
  std::string staged_path_;
  bool waiting_shown_ = false;  // TakeTurn's notice still on row 25
  // The file the table was last read from or written to, kept open so that
  // its stamp (inode, size, modification) names it alone.
  std::unique_ptr<platform::ReadOnlyFile> table_file_;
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
