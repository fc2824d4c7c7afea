#include "spool/station_turn.h"

namespace spool {

std::unique_ptr<platform::FileLock> TakeStationTurn(platform::Env& env) {
  return TakeStationTurn(env, kStationTurnWaitMillis);
}

std::unique_ptr<platform::FileLock> TakeStationTurn(platform::Env& env, int wait_millis) {
  return env.LockPrivateFile(kStationTurnFile, wait_millis);
}

}  // namespace spool
