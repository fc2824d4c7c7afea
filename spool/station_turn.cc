/*
 * The one-argument form passes the default wait to the other, which runs FinishCutDelivery only
 * with the lock held, before handing it over.
 */
#include "spool/station_turn.h"

#include "spool/mail_drop.h"

namespace spool {

std::unique_ptr<platform::FileLock> TakeStationTurn(platform::Env& env) {
  return TakeStationTurn(env, kStationTurnWaitMillis);
}

std::unique_ptr<platform::FileLock> TakeStationTurn(platform::Env& env, int wait_millis) {
  std::unique_ptr<platform::FileLock> turn = env.LockPrivateFile(kStationTurnFile, wait_millis);
  if (turn) FinishCutDelivery(env);
  return turn;
}

}  // namespace spool
