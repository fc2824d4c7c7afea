// Times the manager's long operations on a full-size database, side by side
// with GNU sort of the same entries as lines, and reports peak memory.
//
//   kastryn_bench [entries]      (default 32500)
//   kastryn_bench --database FILE [entries]   only writes the database
//
// Each figure is the best of several runs. The operations run in-process
// over a scripted keyboard and the headless screen, as the tests run them.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "database/entry.h"
#include "platform/env.h"
#include "manager/testing/station.h"

// Builds synthetic databases from a fixed random seed, times the manager on them and turns the
// figures into an exit code. GNU sort is measured first, because several limits are multiples of
// its time and so move with the speed of the machine. Best gives each run a new Station and passes
// the Manager from an untimed step to the timed one, while RecordingSeconds keeps one Manager over
// many cards and looks for the worst case. Report prints a figure with its verdict. The process
// ends with 0 when the limits hold, 1 when one is missed, and 2 when sort cannot be started or the
// database file cannot be written.
extern char** environ;

namespace {

using manager::Manager;
using manager::testing::Station;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

// Distinct callsigns in file order, with counts from 1 to 20 (or all 0).
std::string MakeDatabase(int entries, bool zero_counts) {
  // The fixed seed makes runs comparable. Callsigns are drawn before any count, so the full and
  // the all-zero database hold the same ones, and a smaller database holds a subset of them.
  std::mt19937 random(4242);
  std::set<std::string> calls;
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Loops on the size of the set, not on the draws, since a repeated callsign adds nothing.
  while (static_cast<int>(calls.size()) < entries) {
    std::string call;
    call += letters[random() % 26];
    call += letters[random() % 26];
    call += static_cast<char>('0' + random() % 10);
    for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) call += letters[random() % 26];
    calls.insert(call);
  }
  std::vector<database::QslEntry> table;
  for (const std::string& call : calls) {
    table.push_back(database::MakeEntry(call, static_cast<int16_t>(zero_counts ? 0 : 1 + random() % 20)));
  }
  // The set is in plain string order; the file needs the order of EntryLess.
  std::sort(table.begin(), table.end(), database::EntryLess);
  std::string bytes;
  for (const auto& entry : table) bytes += entry.Text();
  return bytes;
}

// Best time in seconds of `runs` runs of `timed`, each after a fresh
// `prepare` that is not timed.
double Best(const std::function<void(Station&, Manager*&)>& prepare, const std::function<void(Station&, Manager*)>& timed,
            const std::string& database) {
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    // A new station per run, because an operation such as the purge changes the database and would
    // find less to do the second time.
    Station station(database);
    Manager* manager = nullptr;
    prepare(station, manager);
    auto start = Clock::now();
    timed(station, manager);
    // The clock is read before the station goes out of scope, so tearing it down is not counted.
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The time includes starting the process. A negative result means that sort could not be started.
double SortSeconds(const std::string& lines) {
  Station scratch;
  scratch.dir.Write("lines.txt", lines);
  std::string in = scratch.dir.File("lines.txt"), out = scratch.dir.File("sorted.txt");
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const char* argv[] = {"sort", "-o", out.c_str(), in.c_str(), nullptr};
    auto start = Clock::now();
    pid_t pid;
    // The child inherits this environment, so PATH finds sort and the locale settings govern its
    // collation.
    if (posix_spawnp(&pid, "sort", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// An Env that records how long each write turn was held.
class TurnTimingEnv : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::vector<double> held;  // seconds

  platform::TurnTry TryTurnLock(const std::string& name, std::string_view record) override {
    platform::TurnTry turn = target()->TryTurnLock(name, record);
    // Wrapped only when the turn was obtained. The wrapper keeps a pointer to held, so this Env
    // must outlive the locks it hands out.
    if (turn.lock) turn.lock = std::make_unique<Timed>(std::move(turn.lock), &held);
    return turn;
  }

 private:
  class Timed : public platform::TurnLock {
   public:
    Timed(std::unique_ptr<platform::TurnLock> lock, std::vector<double>* held)
        : lock_(std::move(lock)), held_(held), taken_(Clock::now()) {}
    ~Timed() override {
      // Released before the clock is read, so the time the release takes counts as part of the
      // turn.
      lock_.reset();
      held_->push_back(std::chrono::duration<double>(Clock::now() - taken_).count());
    }
    bool StillNamed() override { return lock_->StillNamed(); }

   private:
    std::unique_ptr<platform::TurnLock> lock_;
    std::vector<double>* held_;
    // Set once the lock has been obtained, so the attempt to get it is not counted.
    Clock::time_point taken_;
  };
};

// Counts recorded one after the other on the full database, as an operator
// types them: the longest from Enter to the count in the file, and the
// longest write turn.
std::pair<double, double> RecordingSeconds(const std::string& database) {
  Station station(database);
  TurnTimingEnv env(&station.env);
  // Built here, not by the station, so that its file access goes through the timing Env. Being
  // declared last, it is destroyed before the Env it uses.
  Manager manager(station.console, env, manager::kLargestTable);
  manager.StartUp();
  double longest = 0;
  constexpr int kCards = 60;
  for (int card = 0; card < kCards; ++card) {
    // Spreads the cards over the table, counting from 1: with 32500 entries, card 0 takes entry 1,
    // card 1 entry 542 and card 59 entry 31958.
    const int k = 1 + card * (manager.state().EntryCount - 1) / kCards;
    const std::string entry = database.substr(static_cast<size_t>(k - 1) * database::kEntrySize, database::kEntrySize);
    const std::string call = entry.substr(0, entry.find(';'));
    station.keys.TypeLine(call).TypeLine(card % 2 ? "+1" : "7");
    auto start = Clock::now();
    manager.RecordCard();
    longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
  }
  // With no turn recorded, 1e9 makes the limit fail and avoids dereferencing the end of an empty
  // vector.
  return {longest, env.held.empty() ? 1e9 : *std::max_element(env.held.begin(), env.held.end())};
}

bool Report(const char* what, double seconds, double limit, const char* rule) {
  bool ok = seconds < limit;
  std::printf("%-34s %9.2f ms   %s (%s %.2f ms)\n", what, seconds * 1e3, ok ? "ok  " : "SLOW", rule, limit * 1e3);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--database") {
    FILE* out = std::fopen(argv[2], "wb");
    const std::string bytes = MakeDatabase(argc > 3 ? std::atoi(argv[3]) : 32500, false);
    bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Buffered bytes may fail to reach the disk until the close, so its result counts too. It
    // stands first in the condition so that the file is closed even after a failed write.
    if (out) ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 2;
  }
  const int entries = argc > 1 ? std::atoi(argv[1]) : 32500;
  const std::string full = MakeDatabase(entries, false);
  const std::string zero = MakeDatabase(entries, true);
  const std::string zero_tenth = MakeDatabase(entries / 10, true);

  std::string lines;
  // Entries have a fixed size and are cut by position; sort needs a line end after each.
  for (size_t at = 0; at < full.size(); at += database::kEntrySize) lines += full.substr(at, database::kEntrySize) + "\n";
  const double sort = SortSeconds(lines);
  if (sort < 0) {
    std::fprintf(stderr, "kastryn_bench: cannot run sort\n");
    return 2;
  }

  auto start_up = [](Station& station, Manager*& manager) { manager = &station.StartUp(); };
  // For start-up, which is itself the timed step: the manager pointer stays null and the timed
  // step ignores it.
  auto nothing = [](Station&, Manager*&) {};

  const double startup = Best(nothing, [](Station& station, Manager*) {
    station.keys.Key(console::keys::kEsc);
    station.Run();
  }, full);
  const double save = Best([&](Station& station, Manager*& manager) {
    // A table of 32767 places, so that a full file has room for one more.
    station.env.free_memory = {10000 + 32767 * 13, 0, 0};
    start_up(station, manager);
    // Recorded in the untimed step, so that the save that follows has a new callsign to put in
    // order.
    station.keys.TypeLine("AA0NEW").TypeLine("1");
    manager->RecordCard();
  }, [](Station&, Manager* manager) { manager->SaveDatabase(); }, full);
  const double purge_zero = Best(start_up, [](Station&, Manager* m) { m->PurgeZeroCounts(); }, zero);
  const double purge_tenth = Best(start_up, [](Station&, Manager* m) { m->PurgeZeroCounts(); }, zero_tenth);
  const double purge_none = Best(start_up, [](Station&, Manager* m) { m->PurgeZeroCounts(); }, full);
  const double statistics = Best(start_up, [](Station& station, Manager* m) {
    // Queued beforehand, so no time goes into waiting for a key.
    station.keys.Type(" ");
    m->ShowStatistics();
  }, full);
  const double print = Best(start_up, [](Station&, Manager* m) { m->PrintListing(); }, full);
  const auto [enter_to_file, turn_held] = RecordingSeconds(full);

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes. It is the high-water mark of this process, including the
  // benchmark's own strings but not the sort child.
  const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;

  std::printf("%d entries, best of %d runs\n", entries, kRuns);
  std::printf("%-34s %9.2f ms\n", "GNU sort -o of the entries as lines", sort * 1e3);
  bool ok = true;
  // Combined with &= and not &&, so that later figures are still measured against their limits and
  // printed after a miss.
  ok &= Report("start-up to the main menu", startup, sort, "<");
  ok &= Report("sort and save after a new callsign", save, sort, "<");
  ok &= Report("purge, all counts zero", purge_zero, 2 * sort, "< 2 x sort");
  ok &= Report("purge, no count zero", purge_none, 2 * sort, "< 2 x sort");
  ok &= Report("statistics", statistics, 2 * sort, "< 2 x sort");
  ok &= Report("printed listing", print, 2 * sort, "< 2 x sort");
  ok &= Report("a count recorded: Enter to file", enter_to_file, 0.050, "longest of 60, <");
  ok &= Report("write turn held", turn_held, 0.010, "longest of 60, <");
  std::printf("%-34s %9.2f ms\n", "purge, all zero, a tenth the size", purge_tenth * 1e3);
  // Checks growth: ten times the entries may take up to 15 times as long. Linear work would take
  // about 10 times, quadratic work about 100.
  ok &= Report("purge, all zero, full size again", purge_zero, 15 * purge_tenth, "< 15 x tenth");
  bool memory_ok = peak_mb <= 16.0;
  std::printf("%-34s %9.2f MB   %s (at most 16 MB)\n", "peak memory (whole benchmark)", peak_mb, memory_ok ? "ok  " : "BIG ");
  return ok && memory_ok ? 0 : 1;
}
