#include "responder/mail_drop.h"

#include "platform/env.h"
#include "platform/file_ops.h"

namespace responder {

namespace {

bool IsStale(platform::Env& env, const std::string& lock) {
  std::optional<int64_t> written = env.ModificationTime(lock);
  return written && env.NowSeconds() - *written > kStaleLockSeconds;
}

// Takes the board's lock; false when it is still held after the wait, or
// cannot be made at all. CreateExclusive finds a lock in any letter case.
bool TakeBoardLock(platform::Env& env, const std::string& lock) {
  for (int poll = 0; poll <= kLockPolls; ++poll) {
    if (env.CreateExclusive(lock)) return true;
    // Gone already, or the directory refuses new files.
    if (!env.FileExists(lock)) return env.CreateExclusive(lock);
    if (IsStale(env, lock) && env.RemoveFile(lock)) continue;
    if (poll < kLockPolls) env.SleepMillis(kLockPollMillis);
  }
  return false;
}

}  // namespace

std::string BoardLockName(platform::Env& env) {
  std::string path = env.Resolve(kMailFile);
  std::string name = path.substr(path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name + ".lck";
}

bool AppendToMailIn(platform::Env& env, std::string_view reply) {
  std::string lock = BoardLockName(env);
  bool locked = TakeBoardLock(env, lock);
  bool appended = platform::AppendToFile(env, kMailFile, reply, /*overwrite_eof_marks=*/true);
  if (locked) env.RemoveFile(lock);
  return appended;
}

}  // namespace responder
