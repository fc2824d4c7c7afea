#include "platform/bounded_read.h"

#include <algorithm>
#include <memory>

#include "platform/env.h"

namespace platform {

ReadOutcome ReadFileUpTo(Env& env, const std::string& name, size_t max_bytes, std::string* bytes) {
  bytes->clear();
  std::unique_ptr<SequentialFile> file = env.OpenForReading(name);
  if (!file) return env.FileExists(name) ? ReadOutcome::kUnreadable : ReadOutcome::kMissing;
  // One byte past the bound tells a file that is too large. Whole chunks
  // are asked for: some /proc files refuse a read of an odd length.
  char buffer[1 << 14];
  while (bytes->size() <= max_bytes) {
    size_t n = file->Read(buffer, sizeof buffer);
    if (n == 0) return ReadOutcome::kRead;
    bytes->append(buffer, std::min(n, max_bytes + 1 - bytes->size()));
  }
  bytes->resize(max_bytes);
  return ReadOutcome::kTooLarge;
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
