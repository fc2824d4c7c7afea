/*
 * Reads a file into a string up to a given number of bytes and says how that went, so that an
 * oversized file cannot fill the memory. Both ways in clear the string, open the file in their own
 * manner and share one reading loop; ReadProblem puts the outcome into words.
 */
#include "platform/bounded_read.h"

#include <algorithm>
#include <memory>

#include "platform/env.h"

namespace platform {

namespace {

ReadOutcome ReadOpenFileUpTo(SequentialFile& file, size_t max_bytes, std::string* bytes) {
  // One byte past the bound tells a file that is too large. Whole chunks
  // are asked for: some /proc files refuse a read of an odd length.
  char buffer[1 << 14];
  while (bytes->size() <= max_bytes) {
    size_t n = file.Read(buffer, sizeof buffer);
    if (n == 0) return ReadOutcome::kRead;
    // With a bound of 10 the string grows to 11 bytes at most: the eleventh ends the loop and is
    // cut off below. A file of exactly 10 goes round once more, reads 0 and is kRead.
    bytes->append(buffer, std::min(n, max_bytes + 1 - bytes->size()));
  }
  bytes->resize(max_bytes);
  return ReadOutcome::kTooLarge;
}

}  // namespace

ReadOutcome ReadFileUpTo(Env& env, const std::string& name, size_t max_bytes, std::string* bytes) {
  bytes->clear();
  std::unique_ptr<SequentialFile> file = env.OpenForReading(name);
  // Asked only after the open has failed, to tell a missing file from one that is there but cannot
  // be opened.
  if (!file) return env.FileExists(name) ? ReadOutcome::kUnreadable : ReadOutcome::kMissing;
  return ReadOpenFileUpTo(*file, max_bytes, bytes);
}

ReadOutcome ReadPrivateFileUpTo(Env& env, const std::string& name, size_t max_bytes, std::string* bytes,
                                std::string* reason, uint32_t* loose_mode) {
  bytes->clear();
  OpenError error;
  std::unique_ptr<SequentialFile> file = env.OpenPrivateForReading(name, &error, loose_mode);
  if (!file) {
    if (reason) *reason = error.reason;
    return error.missing ? ReadOutcome::kMissing : ReadOutcome::kUnreadable;
  }
  return ReadOpenFileUpTo(*file, max_bytes, bytes);
}

std::string ReadProblem(ReadOutcome outcome, const std::string& what, size_t max_bytes) {
  switch (outcome) {
    case ReadOutcome::kRead:
      return "";
    case ReadOutcome::kMissing:
      return what + " does not exist";
    case ReadOutcome::kUnreadable:
      return "cannot read " + what + " (not a regular file, or not readable)";
    case ReadOutcome::kTooLarge:
      return what + " is larger than " + std::to_string(max_bytes) + " bytes";
  }
  return "";
}

}  // namespace platform
