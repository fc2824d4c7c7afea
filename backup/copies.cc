/*
 * Opens the directory of copies, reads from its file names which days are present, and thins it
 * out. The names are the only record: DayOf takes the day back out of what CopyName built, and
 * DaysPresent and KeepNewestDays both rest on it. A name that is neither a kept file's copy nor
 * starts with a dot is left alone.
 */
#include "backup/copies.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "backup/places.h"

namespace backup {

namespace {

// A temporary file younger than this (by its change time, which no owner
// can set) may be a running copy's.
constexpr time_t kLeftoverSeconds = 3600;

// The day of a copy's name, when it is one.
std::string DayOf(const std::string& name) {
  for (const KeptFile& kept : kKeptFiles) {
    const std::string prefix = std::string(kept.Name) + ".";
    if (name.starts_with(prefix) && IsDayName(name.substr(prefix.size()))) return name.substr(prefix.size());
  }
  return "";
}

}  // namespace

bool IsDayName(std::string_view day) {
  if (day == kBeforeRestore) return true;
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (day[i] < '0' || day[i] > '9') return false;
  }
  return true;
}

std::string CopyName(const std::string& file, const std::string& day) { return file + "." + day; }

std::unique_ptr<platform::Directory> OpenCopies(platform::Env& env, const std::string& path, bool create,
                                               std::string* error) {
  const bool made = create && env.MakeDirectory(path, 0755, error);
  // An empty error with made false means the directory was there already, so callers must pass an
  // empty string in.
  if (!error->empty()) return nullptr;
  std::unique_ptr<platform::Directory> dir = env.OpenDirectory(path, error);
  if (!dir) return dir;
  // 0755 whatever the umask, so that the group of a copy can reach it.
  if (made) dir->SetMode(0755);
  if (dir->Status().st_uid != ::geteuid()) {
    *error = path + " belongs to another user";
    return nullptr;
  }
  // The write bits of group and others: 0755 passes, 0775 is refused.
  if ((dir->Status().st_mode & 022) != 0) {
    *error = path + " may be written by others than its owner";
    return nullptr;
  }
  return dir;
}

std::vector<std::string> DaysPresent(platform::Directory& copies) {
  std::set<std::string> days;
  bool before_restore = false;
  for (const std::string& name : copies.Names()) {
    const std::string day = DayOf(name);
    if (day == kBeforeRestore) {
      before_restore = true;
    } else if (!day.empty()) {
      days.insert(day);
    }
  }
  // Year, month and day have fixed widths, so text order is date order and the reversed set runs
  // newest first.
  std::vector<std::string> newest_first(days.rbegin(), days.rend());
  if (before_restore) newest_first.push_back(kBeforeRestore);
  return newest_first;
}

std::vector<std::string> KeepNewestDays(platform::Directory& copies) {
  std::vector<std::string> days = DaysPresent(copies);
  std::erase(days, std::string(kBeforeRestore));
  // A day counts once, whichever files have a copy of it. With the 11th to the 18th present, the
  // 12th to the 18th are kept.
  const std::set<std::string> kept(days.begin(), days.begin() + std::min<size_t>(days.size(), kDaysKept));
  std::vector<std::string> removed;
  for (const std::string& name : copies.Names()) {
    const std::string day = DayOf(name);
    bool remove = !day.empty() && day != kBeforeRestore && !kept.contains(day);
    if (name.starts_with('.')) {
      const std::optional<struct stat> st = copies.EntryStatus(name);
      if (st && S_ISREG(st->st_mode) && st->st_ctime < ::time(nullptr) - kLeftoverSeconds) remove = true;
    }
    if (remove && copies.Remove(name)) removed.push_back(name);
  }
  return removed;
}

}  // namespace backup
