#include "spool/mail_drop.h"

#include <algorithm>

#include "platform/env.h"
#include "platform/file_ops.h"

namespace spool {

namespace {

bool IsStale(platform::Env& env, const std::string& lock) {
  std::optional<int64_t> written = env.ModificationTime(lock);
  return written && env.NowSeconds() - *written > kStaleLockSeconds;
}

// Takes the board's lock; false when it is still held after the wait, or
// cannot be made at all. CreateExclusive finds a lock in any letter case.
bool TakeBoardLock(platform::Env& env, const std::string& lock, int wait_millis) {
  const int polls = std::max(0, wait_millis) / kLockPollMillis;
  for (int poll = 0; poll <= polls; ++poll) {
    if (env.CreateExclusive(lock)) return true;
    // Gone already, or the directory refuses new files.
    if (!env.FileExists(lock)) return env.CreateExclusive(lock);
    if (IsStale(env, lock) && env.RemoveFile(lock)) continue;
    if (poll < polls) env.SleepMillis(kLockPollMillis);
  }
  return false;
}

}  // namespace

std::string BoardSafeLine(std::string_view line) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  auto ends_message = [&](std::string_view rest) {
    if (rest.size() < 3 || rest[0] != '/') return false;
    const char a = upper(rest[1]), b = upper(rest[2]);
    return (a == 'E' && b == 'X') || (a == 'A' && b == 'B');
  };
  std::string safe;
  safe.reserve(line.size() + 1);
  size_t column = 0;  // bytes of the board's current line written so far
  for (size_t i = 0; i < line.size(); ++i) {
    if (column % kBoardPieceBytes == 0 && ends_message(line.substr(i))) {
      safe += ' ';
      ++column;
    }
    safe += line[i];
    column = line[i] == '\n' ? 0 : column + 1;
  }
  return safe;
}

std::string BoardLockName(platform::Env& env) {
  // Beside the board's own import file, where MAIL.IN is a link to it.
  std::string path = env.FollowLinks(kMailFile);
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return path + ".lck";
}

bool AppendToMailIn(platform::Env& env, std::string_view reply) {
  return AppendToMailIn(env, reply, [] { return true; });
}

bool AppendToMailIn(platform::Env& env, std::string_view reply, int lock_wait_millis) {
  return AppendToMailIn(env, reply, [] { return true; }, lock_wait_millis);
}

bool AppendToMailIn(platform::Env& env, std::string_view text, const std::function<bool()>& commit,
                    int lock_wait_millis) {
  std::string lock = BoardLockName(env);
  bool locked = TakeBoardLock(env, lock, lock_wait_millis);
  platform::AppendUndo undo;
  bool appended = platform::AppendToPrivateFile(env, kMailFile, text, /*overwrite_eof_marks=*/true, &undo);
  if (appended && !commit()) {
    platform::UndoAppend(env, kMailFile, undo);
    appended = false;
  }
  if (locked) env.RemoveFile(lock);
  return appended;
}

}  // namespace spool
