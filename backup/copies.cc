/*
 * Keeps order in the directory of copies: names the copies, opens the directory after checking its
 * owner and mode, lists the days and removes old ones. Callers open it once with OpenCopies and
 * pass the descriptor on, so later steps work on the directory that was checked, whatever its path
 * comes to mean. The days are read from the file names alone; there is no index to keep in step.
 */
#include "backup/copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "backup/places.h"

namespace backup {

namespace {

// A temporary file younger than this (by its change time, which no owner
// can set) may be a running copy's.
constexpr time_t kLeftoverSeconds = 3600;

// Opens "." anew instead of using dir itself: closedir closes the descriptor it was given, and a
// fresh one has its own read position, so the same directory can be listed again. A failure gives
// an empty list, and then nothing is removed.
std::vector<std::string> Names(int dir) {
  std::vector<std::string> names;
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// The day of a copy's name, when it is one.
std::string DayOf(const std::string& name) {
  for (const KeptFile& kept : kKeptFiles) {
    const std::string prefix = std::string(kept.Name) + ".";
    if (name.starts_with(prefix) && IsDayName(name.substr(prefix.size()))) return name.substr(prefix.size());
  }
  return "";
}

}  // namespace

// Checks the form, not the calendar: 2026-99-99 passes. No slash can pass, so an accepted day
// cannot lead a copy's name out of the directory.
bool IsDayName(std::string_view day) {
  if (day == kBeforeRestore) return true;
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (day[i] < '0' || day[i] > '9') return false;
  }
  return true;
}

std::string CopyName(const std::string& file, const std::string& day) { return file + "." + day; }

Descriptor OpenCopies(const std::string& path, bool create, std::string* error) {
  const bool made = create && ::mkdir(path.c_str(), 0755) == 0;
  if (create && !made && errno != EEXIST) {
    *error = "cannot make " + path + ": " + std::strerror(errno);
    return Descriptor();
  }
  Descriptor dir = OpenDirectory(path, error);
  if (!dir) return dir;
  // 0755 whatever the umask, so that the group of a copy can reach it.
  if (made) ::fchmod(dir.get(), 0755);
  struct stat st;
  if (::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) {
    *error = path + " belongs to another user";
    return Descriptor();
  }
  // 022 is the write bit of group and others: 0755 passes, 0775 and 0777 do not.
  if ((st.st_mode & 022) != 0) {
    *error = path + " may be written by others than its owner";
    return Descriptor();
  }
  return dir;
}

std::vector<std::string> DaysPresent(int copies) {
  std::set<std::string> days;
  bool before_restore = false;
  for (const std::string& name : Names(copies)) {
    const std::string day = DayOf(name);
    if (day == kBeforeRestore) {
      before_restore = true;
    } else if (!day.empty()) {
      days.insert(day);
    }
  }
  // The set is in text order, which for YYYY-MM-DD is date order, so reading it backwards gives
  // the newest first. Two files of one day make one entry.
  std::vector<std::string> newest_first(days.rbegin(), days.rend());
  if (before_restore) newest_first.push_back(kBeforeRestore);
  return newest_first;
}

std::vector<std::string> KeepNewestDays(int copies) {
  std::vector<std::string> days = DaysPresent(copies);
  std::erase(days, std::string(kBeforeRestore));
  // Counts days that have copies, not calendar days, so a pause in the runs costs no copies. The
  // minimum keeps the end of the range inside a list shorter than seven.
  const std::set<std::string> kept(days.begin(), days.begin() + std::min<size_t>(days.size(), kDaysKept));
  std::vector<std::string> removed;
  for (const std::string& name : Names(copies)) {
    const std::string day = DayOf(name);
    bool remove = !day.empty() && day != kBeforeRestore && !kept.contains(day);
    struct stat st;
    if (name.starts_with('.') && ::fstatat(copies, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_ctime < ::time(nullptr) - kLeftoverSeconds) {
      remove = true;
    }
    if (remove && ::unlinkat(copies, name.c_str(), 0) == 0) removed.push_back(name);
  }
  return removed;
}

}  // namespace backup
