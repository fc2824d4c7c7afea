// MAIL.IN, the board's import file: replies are appended whole under the
// board's own lock file, so that the board never imports half a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {
class Env;
}

namespace spool {

inline constexpr char kMailFile[] = "MAIL.IN";

// How long a held board lock is waited for: the whole board stands still
// while the responder runs, so the wait stays short. While the board waits
// for its server it imports nothing, so only the bulletin or the notices
// can hold the lock then, for milliseconds.
inline constexpr int kLockPollMillis = 100;
inline constexpr int kLockPolls = 30;
inline constexpr int kBoardLockWaitMillis = kLockPolls * kLockPollMillis;
// A lock file older than this was left by a board that died.
inline constexpr int64_t kStaleLockSeconds = 3600;

// The board's rule for a lock left behind: older than kStaleLockSeconds.
// And one last changed before the machine started, which a power cut left:
// nobody holds it, and waiting out the hour would lose every request
// answered meanwhile.
bool IsStaleBoardLock(platform::Env& env, const std::string& lock);

// Takes the board's lock file `lock` as the board does (made O_CREAT|O_EXCL,
// in any letter case), waiting at most `wait_millis` for a held one and
// removing a stale one; a lock left by a delivery that a power cut stopped
// (only MAIL.IN's holds one) is finished first. False when it is still held
// after the wait, or cannot be made at all.
bool TakeBoardLock(platform::Env& env, const std::string& lock, int wait_millis);

// The board's lock for the import file as it is found on disk: its path
// with the extension replaced by ".lck" (MAIL.lck, mail.lck). Where MAIL.IN
// is a symbolic link, the board's lock sits beside the file it points to
// (mail/mail.in: mail/mail.lck).
std::string BoardLockName(platform::Env& env);

// The board reads an imported line in pieces of kBoardPieceBytes bytes and
// takes a piece that begins with "/EX" (any case) for the end of the
// message, one that begins with "/AB" for its discard: the rest of the
// message would then be read as new messages, or the message lost. Every
// line that a program writes into a message for MAIL.IN but the final
// "/EX" goes through BoardSafeLine.
inline constexpr size_t kBoardPieceBytes = 79;

// `line` (one line, without or with its line end) with a blank put before
// every "/EX" or "/AB" that would begin a piece: bytes 1, 80, 159, ...
// counted from 1, then again from the start of the next line after a line
// feed. The least change that keeps every character of the line, and
// none at all to a line that needs none.
std::string BoardSafeLine(std::string_view line);

// Appends `reply` to MAIL.IN (created when missing, trailing end-of-file
// marks overwritten), holding the board's lock while it writes. A lock
// still held after the wait is ignored rather than lose the reply. All or
// nothing: false, and MAIL.IN as it was, when the reply cannot be written.
bool AppendToMailIn(platform::Env& env, std::string_view reply);
// The same, waiting at most `lock_wait_millis` for a held lock: for the
// board's server, which the board stands still for.
bool AppendToMailIn(platform::Env& env, std::string_view reply, int lock_wait_millis);

// The same, and then, still holding the board's lock, `commit` (recording
// what was sent): when it fails, the text is taken out of MAIL.IN again
// before the board can import it, and the result is false.
bool AppendToMailIn(platform::Env& env, std::string_view text, const std::function<bool()>& commit,
                    int lock_wait_millis = kBoardLockWaitMillis);

// What records a delivery as sent: the kept replies' file removed, or a
// staged replacement (a path from platform::StageReplacement) renamed over
// a private file (NOTICES.DAT).
struct SentRecord {
  std::string Removed;
  std::string Staged;
  std::string Replaced;
};

// The same, for a delivery whose text must reach the board exactly once,
// power cuts included: it fails unless its record can be kept (below).
bool AppendToMailIn(platform::Env& env, std::string_view text, const SentRecord& record,
                    int lock_wait_millis = kBoardLockWaitMillis);

// Every append, before MAIL.IN is touched, makes the board's lock (which
// keeps the board from importing) hold where the text goes, its checksum
// and what records it as sent, synced, and holds the lock file (flock)
// while it writes. A lock with such a record that nobody holds was left by
// a power cut: the next writer makes that delivery whole first. A text
// that stands whole in MAIL.IN is recorded as sent; one that does not is
// taken out (in part or whole) and its record left undone, so that the
// next delivery sends it once. FinishCutDelivery does it for the station
// turn, once had, before anything is read.
void FinishCutDelivery(platform::Env& env);

}  // namespace spool
