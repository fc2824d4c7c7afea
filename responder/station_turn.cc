/*
 * Asks the environment for a lock on ".", with kStationTurnWaitMillis as the wait.
 */
#include "responder/station_turn.h"

namespace responder {

std::unique_ptr<platform::FileLock> TakeStationTurn(platform::Env& env) {
  return env.LockFile(".", kStationTurnWaitMillis);
}

}  // namespace responder
