// A run that tells the stations of NOTICES.DAT what arrived for them: it
// holds the board side's turn while it reads and records them, so that a
// request answered meanwhile waits and nobody is told twice; it sends the
// replies kept for want of MAIL.IN first; and it records the stations as
// told exactly when the notices reach MAIL.IN, power cuts included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "spool/asked.h"

namespace spool {

struct AskedRun {
  std::unique_ptr<platform::FileLock> Turn;  // none for a dry run
  int KeptSent = 0;                          // the kept replies sent first
  std::vector<AskedStation> Stations;        // NOTICES.DAT as read
  // A dry run: NOTICES.DAT's mode, where a real run would make it 0600.
  uint32_t LooseMode = 0;
};

enum class AskedOpen {
  kOpen,
  kTurnHeld,    // the turn not had within the wait
  kUnreadable,  // NOTICES.DAT there but not to be read: to be left as it is
};

// The turn (waited for up to `turn_wait_millis`), the kept replies sent and
// NOTICES.DAT read; a dry run takes no turn, sends nothing and changes no
// mode. kUnreadable: `problem` says why.
AskedOpen OpenAskedRun(platform::Env& env, int turn_wait_millis, bool dry_run, AskedRun* run,
                       std::string* problem);

// The stations recorded. With `notices`, those are appended to MAIL.IN and
// NOTICES.DAT replaced under the board's lock, both or neither; without,
// NOTICES.DAT is replaced. False, and nothing changed, when that failed.
bool RecordAskedRun(platform::Env& env, const std::vector<AskedStation>& stations, std::string_view notices);

}  // namespace spool
