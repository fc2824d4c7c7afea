// Several kastryn record on one ORVANE.DAT at once: each change reaches the
// file in a write turn of a few milliseconds, a lock on KASTRYN.LCK beside
// it, never held while someone types. A kastryn that may not write the
// database shows it and changes nothing.
#include <algorithm>
#include <utility>

#include "database/date_text.h"
#include "manager/console/console.h"
#include "manager/manager.h"
#include "platform/env.h"
#include "platform/local_time.h"

namespace manager {

namespace {

constexpr size_t kRowWidth = 80;
// A turn is a few milliseconds; one held longer is shown, with its holder.
constexpr int kQuietWaitMillis = 100;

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

// Whom the turn is waited for: who took it last and when, as that one
// recorded it (a holder that is no kastryn records nothing); the name is
// cut so that the line fits the row.
std::string WaitingNotice(std::string_view record) {
  std::string who = RecordLine(record, 0);
  std::string since = RecordLine(record, 1).substr(0, 16);
  const std::string before = "WAITING for ORVANE.DAT (last turn: ";
  const std::string after = (since.empty() ? "" : " " + since) + "), Esc gives up";
  if (who.empty()) who = "?";
  who.resize(std::min(who.size(), kRowWidth - 1 - before.size() - after.size()));
  return before + who + after;
}

// The directory of the file ORVANE.DAT finally is (through its links), so
// that every kastryn on one database meets at one lock.
std::string DirectoryOfDatabase(platform::Env& env) {
  std::string database = env.FollowLinks(kDatabaseFile);
  size_t slash = database.rfind('/');
  return slash == std::string::npos ? std::string(".") : database.substr(0, slash);
}

std::string LockBesideDatabase(platform::Env& env) { return DirectoryOfDatabase(env) + "/" + kLockFile; }

}  // namespace

void Manager::HoldDatabase() {
  state_.ReadOnly = true;
  if (env_.FileExists(kDatabaseFile) && !env_.MayWrite(kDatabaseFile)) {
    state_.ReadOnlyNotice = "READ ONLY: this user may not write ORVANE.DAT";
  } else if (!env_.MayWrite(DirectoryOfDatabase(env_))) {
    state_.ReadOnlyNotice = "READ ONLY: this user may not write in the directory of ORVANE.DAT";
  } else if (platform::TurnTry turn = env_.TryTurnLock(LockBesideDatabase(env_), "");  // can a turn be had?
             !turn.refused.empty()) {
    state_.ReadOnlyNotice = "READ ONLY: KASTRYN.LCK beside ORVANE.DAT is " + turn.refused;
    state_.ReadOnlyNotice.resize(std::min(state_.ReadOnlyNotice.size(), kRowWidth));
  } else {
    state_.ReadOnly = false;
  }
}

std::unique_ptr<platform::TurnLock> Manager::TakeTurn() {
  const std::string lock_file = LockBesideDatabase(env_);
  const std::string record = OwnRecord(env_);
  int waited = 0;
  bool shown = false;
  for (int pause = 1;; pause = std::min(pause * 2, 10)) {
    platform::TurnTry turn = env_.TryTurnLock(lock_file, record);
    if (turn.lock) {
      // Cleared once the turn is over (ClearWaitingNotice): a terminal
      // that takes its output slowly, or not at all, never holds the turn.
      waiting_shown_ = shown;
      return std::move(turn.lock);
    }
    if (!turn.held_elsewhere) {
      TellOnLastRow("NOT WRITTEN: KASTRYN.LCK beside ORVANE.DAT is " + turn.refused);
      return nullptr;
    }
    if (waited >= kQuietWaitMillis) {
      console_.PrintAt(std::string(kRowWidth, ' '), 25, 1);
      console_.PrintAt(WaitingNotice(turn.holder), 25, 1);
      shown = true;
      if (console_.EscTypedMeanwhile()) {
        TellOnLastRow("NOT WRITTEN: given up, nothing changed");
        return nullptr;
      }
    }
    env_.SleepMillis(pause);
    waited += pause;
  }
}

void Manager::ClearWaitingNotice() {
  if (!std::exchange(waiting_shown_, false)) return;
  console_.PrintAt(std::string(kRowWidth, ' '), 25, 1);
}

void Manager::TellOnLastRow(std::string_view text) {
  console_.PrintAt(std::string(kRowWidth, ' '), 25, 1);
  console_.MoveCursor(25, 1);
  console_.ConsoleWrite(text.substr(0, kRowWidth - 1));
  WaitForKeyIn(" ");
}

}  // namespace manager
