// One kastryn at a time changes ORVANE.DAT: the first takes a lock beside
// it for its whole run; one started while it runs shows the database and
// changes nothing, for a new callsign it saved at exit would be lost (or a
// count it changed in place overwritten) by the first one's rewrite.
#include <algorithm>

#include "database/date_text.h"
#include "manager/console/console.h"
#include "manager/manager.h"
#include "platform/env.h"
#include "platform/local_time.h"

namespace manager {

namespace {

constexpr size_t kRowWidth = 80;

// Line `n` (0-based) of a holder's record, as it wrote it.
std::string RecordLine(std::string_view record, int n) {
  for (; n > 0; --n) {
    size_t end = record.find_first_of("\r\n");
    if (end == std::string_view::npos) return "";
    record.remove_prefix(end + 1);
    if (!record.empty() && record[0] == '\n') record.remove_prefix(1);
  }
  return std::string(record.substr(0, record.find_first_of("\r\n")));
}

// The user and the moment, a line each, for the next one to show.
std::string OwnRecord(platform::Env& env) {
  const platform::LocalTime now = platform::LocalTimeAt(env.NowSeconds());
  return env.UserName() + "\r\n" + database::DateText(now.date) + " " + database::TwoDigits(now.hour) + ":" +
         database::TwoDigits(now.minute) + "\r\n";
}

// Who holds the database and since when, as the holder recorded it; the
// name is cut so that the line fits the row.
std::string HeldElsewhereNotice(std::string_view record) {
  std::string who = RecordLine(record, 0);
  std::string since = RecordLine(record, 1).substr(0, 16);
  if (who.empty()) return "READ ONLY: ORVANE.DAT is open in another kastryn";
  const std::string before = "READ ONLY: ORVANE.DAT is open in kastryn by ";
  const std::string after = since.empty() ? "" : " since " + since;
  who.resize(std::min(who.size(), kRowWidth - before.size() - after.size()));
  return before + who + after;
}

// The directory of the file ORVANE.DAT finally is (through its links), so
// that every kastryn on one database meets at one lock.
std::string LockBesideDatabase(platform::Env& env) {
  std::string database = env.FollowLinks(kDatabaseFile);
  size_t slash = database.rfind('/');
  return (slash == std::string::npos ? std::string(".") : database.substr(0, slash)) + "/" + kLockFile;
}

}  // namespace

void Manager::HoldDatabase() {
  // A database this user may not write is shown and never changed anyway;
  // such a run leaves the lock to one that can change it.
  if (env_.FileExists(kDatabaseFile) && !env_.MayWrite(kDatabaseFile)) return;
  platform::RunLock lock = env_.TryRunLock(LockBesideDatabase(env_), kDatabaseFile, OwnRecord(env_));
  if (lock.lock) {
    database_lock_ = std::move(lock.lock);
    return;
  }
  state_.ReadOnly = true;
  state_.ReadOnlyNotice = lock.held_elsewhere ? HeldElsewhereNotice(lock.holder)
                                              : "READ ONLY: the lock KASTRYN.LCK beside ORVANE.DAT cannot be had";
}

void Manager::TellOnLastRow(std::string_view text) {
  console_.PrintAt(std::string(kRowWidth, ' '), 25, 1);
  console_.MoveCursor(25, 1);
  console_.ConsoleWrite(text.substr(0, kRowWidth - 1));
  WaitForKeyIn(" ");
}

}  // namespace manager
