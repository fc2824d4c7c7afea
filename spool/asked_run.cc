#include "spool/asked_run.h"

#include "spool/kept_replies.h"
#include "spool/mail_drop.h"
#include "spool/station_turn.h"

namespace spool {

AskedOpen OpenAskedRun(platform::Env& env, int turn_wait_millis, bool dry_run, AskedRun* run,
                       std::string* problem) {
  // NOTICES.DAT is only ever replaced whole, so a dry run reads it whole
  // without the turn.
  if (!dry_run) {
    run->Turn = TakeStationTurn(env, turn_wait_millis);
    if (!run->Turn) return AskedOpen::kTurnHeld;
    DeliverOrKeep(env, "", &run->KeptSent);
  }
  if (!LoadAskedStations(env, &run->Stations, problem, dry_run ? &run->LooseMode : nullptr)) {
    return AskedOpen::kUnreadable;
  }
  return AskedOpen::kOpen;
}

bool RecordAskedRun(platform::Env& env, const std::vector<AskedStation>& stations, std::string_view notices) {
  if (notices.empty()) return SaveAskedStations(env, stations);
  // The new NOTICES.DAT is written and flushed first, and renamed into
  // place only once the notices are in MAIL.IN, still under the board's
  // lock; a failed rename takes the notices back out (SentRecord).
  std::string staged;
  const bool done = StageAskedStations(env, stations, &staged) &&
                    AppendToMailIn(env, notices, SentRecord{"", staged, kAskedFile});
  if (!done && !staged.empty()) env.RemovePath(staged);
  return done;
}

}  // namespace spool
