// MAIL.IN, the board's import file: replies are appended whole under the
// board's own lock file, so that the board never imports half a reply.
#pragma once

#include <string>
#include <string_view>

namespace platform {
class Env;
}

namespace responder {

inline constexpr char kMailFile[] = "MAIL.IN";

// How long a held board lock is waited for: the whole board stands still
// while the responder runs, so the wait stays short.
inline constexpr int kLockPollMillis = 100;
inline constexpr int kLockPolls = 30;
// A lock file older than this was left by a board that died.
inline constexpr int64_t kStaleLockSeconds = 3600;

// The board's lock name for the import file as it is found on disk: its
// name with the extension replaced by ".lck" (MAIL.lck, mail.lck).
std::string BoardLockName(platform::Env& env);

// Appends `reply` to MAIL.IN (created when missing, trailing end-of-file
// marks overwritten), holding the board's lock while it writes. A lock
// still held after the wait is ignored rather than lose the reply. All or
// nothing: false, and MAIL.IN as it was, when the reply cannot be written.
bool AppendToMailIn(platform::Env& env, std::string_view reply);

}  // namespace responder
