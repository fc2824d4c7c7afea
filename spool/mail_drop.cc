#include "spool/mail_drop.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/env.h"
#include "platform/file_ops.h"

namespace spool {

namespace {

bool FinishCut(platform::Env& env, const std::string& lock);

}  // namespace

bool TakeBoardLock(platform::Env& env, const std::string& lock, int wait_millis) {
  const int polls = std::max(0, wait_millis) / kLockPollMillis;
  for (int poll = 0; poll <= polls; ++poll) {
    if (env.CreateExclusive(lock)) return true;
    // Gone already, or the directory refuses new files.
    if (!env.FileExists(lock)) return env.CreateExclusive(lock);
    if (FinishCut(env, lock)) continue;
    if (IsStaleBoardLock(env, lock) && env.RemoveFile(lock)) continue;
    if (poll < polls) env.SleepMillis(kLockPollMillis);
  }
  return false;
}

bool IsStaleBoardLock(platform::Env& env, const std::string& lock) {
  std::optional<int64_t> written = env.ModificationTime(lock);
  return written && (*written < env.BootSeconds() || env.NowSeconds() - *written > kStaleLockSeconds);
}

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

namespace {

// The first line of a board lock that holds a delivery in progress.
constexpr char kCutRecordTitle[] = "ORVANE DELIVERY";

// A delivery in progress as its board lock holds it: where the text goes
// in MAIL.IN, its length and checksum, and what records it as sent.
struct CutRecord {
  platform::AppendUndo Undo;
  int64_t SizeAfter = 0;
  uint64_t Checksum = 0;
  SentRecord Sent;
};

// FNV-1a, 64 bits: tells a whole text from one a power cut tore.
uint64_t Checksum(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

std::string CutRecordText(const CutRecord& cut) {
  return std::string(kCutRecordTitle) + "\n" + std::to_string(cut.Undo.old_size) + " " +
         std::to_string(cut.Undo.marks_from) + " " + std::to_string(cut.SizeAfter) + " " +
         std::to_string(cut.Checksum) + "\n" + cut.Sent.Removed + "\n" + cut.Sent.Staged + "\n" +
         cut.Sent.Replaced + "\n";
}

std::optional<CutRecord> ParseCutRecord(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::nullopt;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() != 5 || lines[0] != kCutRecordTitle) return std::nullopt;
  CutRecord cut;
  char extra;
  long long old_size, marks_from, size_after;
  unsigned long long checksum;
  if (std::sscanf(lines[1].c_str(), "%lld %lld %lld %llu%c", &old_size, &marks_from, &size_after, &checksum,
                  &extra) != 4) {
    return std::nullopt;
  }
  cut.Undo = platform::AppendUndo{old_size, marks_from};
  cut.SizeAfter = size_after;
  cut.Checksum = checksum;
  cut.Sent = SentRecord{lines[2], lines[3], lines[4]};
  return cut;
}

bool HasRecord(const SentRecord& sent) { return !sent.Removed.empty() || !sent.Staged.empty(); }

bool RecordSent(platform::Env& env, const SentRecord& sent) {
  if (!sent.Removed.empty()) return env.RemoveFile(sent.Removed) && env.SyncDirectoryOf(sent.Removed);
  return env.RenamePrivateOver(sent.Staged, sent.Replaced);
}

bool RecordedSent(platform::Env& env, const SentRecord& sent) {
  return HasRecord(sent) && !env.FileExists(sent.Removed.empty() ? sent.Staged : sent.Removed);
}

// Whether the whole text stands where the cut delivery put it.
bool TextInPlace(platform::Env& env, const CutRecord& cut) {
  std::unique_ptr<platform::ReadOnlyFile> mail = env.OpenReadOnly(kMailFile);
  if (!mail || mail->Stamp().size != cut.SizeAfter || cut.SizeAfter < cut.Undo.marks_from) return false;
  std::string text(static_cast<size_t>(cut.SizeAfter - cut.Undo.marks_from), '\0');
  return mail->ReadAt(cut.Undo.marks_from, text.data(), text.size()) && Checksum(text) == cut.Checksum;
}

// Makes whole a delivery whose record `lock` holds and whose writer is
// gone (nobody holds the lock file): true when that was done and the lock
// removed.
bool FinishCut(platform::Env& env, const std::string& lock) {
  std::optional<CutRecord> cut = ParseCutRecord(platform::ReadWholeFile(env, lock));
  if (!cut) return false;  // the board's or another writer's own lock
  std::unique_ptr<platform::FileLock> writer_gone = env.LockPrivateFile(lock, 0);
  if (!writer_gone) return false;
  if (!RecordedSent(env, cut->Sent)) {
    if (TextInPlace(env, *cut)) {
      if (HasRecord(cut->Sent)) RecordSent(env, cut->Sent);
    } else {
      // Not all of the text is there: what is goes, and it is sent again.
      if (env.FileExists(kMailFile)) platform::UndoAppend(env, kMailFile, cut->Undo);
      if (!cut->Sent.Staged.empty()) env.RemovePath(cut->Sent.Staged);
    }
  }
  return env.RemoveFile(lock) && env.SyncDirectoryOf(lock);
}

// The record in the board's lock, and the lock's entry, on the disk; a
// staged file's entry too, which the recovery looks for.
bool WriteCutRecord(platform::Env& env, const std::string& lock, const CutRecord& cut) {
  const std::string text = CutRecordText(cut);
  if (std::count(text.begin(), text.end(), '\n') != 5) return false;  // a name with a line end
  std::unique_ptr<platform::ByteFile> file = env.OpenExistingForUpdate(lock);
  return file && file->WriteAt(0, text.data(), text.size()) && file->Sync() && env.SyncDirectoryOf(lock) &&
         (cut.Sent.Staged.empty() || env.SyncDirectoryOf(cut.Sent.Replaced));
}

// Appends under the board's lock, which holds what the append changes
// (see CutRecord) and is held (flock) while it does: a lock with a record
// that nobody holds is one that a power cut left.
bool Deliver(platform::Env& env, std::string_view text, const std::function<bool()>& commit,
             const SentRecord& sent, int lock_wait_millis) {
  std::string lock = BoardLockName(env);
  const bool locked = TakeBoardLock(env, lock, lock_wait_millis);
  std::unique_ptr<platform::FileLock> writing;
  bool recorded = false;
  if (locked) {
    writing = env.LockPrivateFile(lock, 0);
    CutRecord cut;
    cut.Sent = sent;
    cut.Checksum = Checksum(text);
    std::optional<platform::AppendUndo> undo = platform::PlanAppend(env, kMailFile, text.size(), true, &cut.SizeAfter);
    if (undo) cut.Undo = *undo;
    recorded = writing && undo && WriteCutRecord(env, lock, cut);
  }
  // What records the text as sent cannot agree with MAIL.IN after a power
  // cut without the record; a reply alone still goes out.
  if (HasRecord(sent) && !recorded) {
    if (locked) env.RemoveFile(lock);
    return false;
  }
  platform::AppendUndo undo;
  bool appended = platform::AppendToPrivateFile(env, kMailFile, text, /*overwrite_eof_marks=*/true, &undo);
  if (appended && !commit()) {
    platform::UndoAppend(env, kMailFile, undo);
    appended = false;
  }
  // The lock's removal reaches the disk with the next sync of its
  // directory, which comes before any later delivery touches MAIL.IN; a
  // record that a cut brings back before then finds its text imported, or
  // whole, or recorded as sent, and changes nothing.
  if (locked) env.RemoveFile(lock);
  return appended;
}

}  // namespace

bool AppendToMailIn(platform::Env& env, std::string_view reply) {
  return AppendToMailIn(env, reply, [] { return true; });
}

bool AppendToMailIn(platform::Env& env, std::string_view reply, int lock_wait_millis) {
  return AppendToMailIn(env, reply, [] { return true; }, lock_wait_millis);
}

bool AppendToMailIn(platform::Env& env, std::string_view text, const std::function<bool()>& commit,
                    int lock_wait_millis) {
  return Deliver(env, text, commit, SentRecord{}, lock_wait_millis);
}

bool AppendToMailIn(platform::Env& env, std::string_view text, const SentRecord& sent, int lock_wait_millis) {
  return Deliver(env, text, [&] { return RecordSent(env, sent); }, sent, lock_wait_millis);
}

void FinishCutDelivery(platform::Env& env) {
  const std::string lock = BoardLockName(env);
  if (env.FileExists(lock)) FinishCut(env, lock);
}

}  // namespace spool
