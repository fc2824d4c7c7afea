// The station directory's turn. Overlapping runs of the responder, and the
// bureau's other writers of its files, take turns with it from reading the
// files they rewrite (the month's report, the notices' file, the kept
// replies) to writing them back, so that no count is lost and no two
// replies interleave. It is a lock on a file of its own, ORVANE.LCK, which
// only the board side's user can open: anyone who can open a file can hold
// a lock on it for ever, and the board stands still while it waits. Not
// MAIL.IN or the report either: the board deletes MAIL.IN after each import
// and the report is replaced by rename, so a lock on either could be held
// on a file that is no longer there.
#pragma once

#include <memory>

#include "platform/env.h"

namespace spool {

inline constexpr char kStationTurnFile[] = "ORVANE.LCK";

// How long a turn is waited for. The board stands still while the
// responder runs, and the board's server wrapper stops it after half a
// second, telling the station the server could not answer. A run that
// holds its turn is done within milliseconds, so under the board, which
// starts one run at a time, the turn is only ever briefly held by the
// notices or the bulletin. Runs started side by side (by hand, by another
// board) may queue for it much longer, and must not lose a count or a
// station that asked meanwhile: hence a wait longer than the wrapper's
// limit. A turn held past it belongs to a process that is stopped or stuck
// (a suspended run, a restore).
inline constexpr int kStationTurnWaitMillis = 5000;

// The turn, or nullptr when it is still held after the wait (by default
// kStationTurnWaitMillis), or when ORVANE.LCK is no file of this user's
// own. A caller without its turn goes on all the same rather than lose a
// reply; it then risks only what it rewrites: two runs that overlap
// without turns each load the report before the other saves it, and the
// one that saves last keeps its own counts and drops the other's.
// Once had, a delivery that a power cut broke off is made whole first
// (FinishCutDelivery).
std::unique_ptr<platform::FileLock> TakeStationTurn(platform::Env& env);
std::unique_ptr<platform::FileLock> TakeStationTurn(platform::Env& env, int wait_millis);

}  // namespace spool
