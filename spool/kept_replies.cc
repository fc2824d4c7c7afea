#include "spool/kept_replies.h"

#include <memory>

#include "platform/env.h"
#include "platform/file_ops.h"
#include "spool/mail_drop.h"

namespace spool {

namespace {

// The kept replies, or nothing when there are none or UNSENT.MSG cannot be
// read (another user's, too large): it is then left as it is.
std::string KeptReplies(platform::Env& env) {
  platform::OpenError error;
  std::unique_ptr<platform::SequentialFile> file = env.OpenPrivateForReading(kKeptFile, &error, nullptr);
  std::string bytes;
  if (!file) return bytes;
  char buffer[1 << 14];
  while (size_t n = file->Read(buffer, sizeof buffer)) {
    bytes.append(buffer, n);
    if (bytes.size() > kMostKeptBytes) return "";
  }
  return bytes;
}

int MessagesIn(std::string_view text) {
  int count = 0;
  for (size_t at = text.find("/EX\r\n"); at != std::string_view::npos; at = text.find("/EX\r\n", at + 1)) {
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

}  // namespace

Delivery DeliverOrKeep(platform::Env& env, std::string_view messages, int* earlier_sent, int lock_wait_millis) {
  *earlier_sent = 0;
  const std::string kept = KeptReplies(env);
  if (!kept.empty() &&
      AppendToMailIn(env, kept + std::string(messages), SentRecord{kKeptFile, "", ""}, lock_wait_millis)) {
    *earlier_sent = MessagesIn(kept);
    return Delivery::kSent;
  }
  if (messages.empty() || AppendToMailIn(env, messages, lock_wait_millis)) return Delivery::kSent;
  const bool had_kept_file = env.FileExists(kKeptFile);
  if (kept.size() + messages.size() <= kMostKeptBytes &&
      platform::AppendToPrivateFile(env, kKeptFile, messages, /*overwrite_eof_marks=*/false)) {
    return Delivery::kKept;
  }
  if (!had_kept_file) env.RemoveFile(kKeptFile);  // made empty by the failed append
  return Delivery::kLost;
}

}  // namespace spool
