// The database as one request sees it: ORVANE.DAT opened once, read only,
// and every answer of the request read from that one descriptor, so that a
// rewrite by kastryn (a new file renamed over the old) gives the request
// the old database or the new one, never a mix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/entry.h"
#include "platform/env.h"

namespace web {

// As many entries as kastryn's table holds: a larger file is none that
// kastryn wrote, and is not read whole.
inline constexpr int64_t kMostEntries = 32500;

// The file is read in blocks of whole entries: the lookups of a request
// share the first probes of their bisections, and the last probes of each
// fall in one block.
inline constexpr int64_t kBlockEntries = 315;  // 4095 bytes

// Blocks kept from one request to the next, for the file they were read
// from: the same inode, length and modification time. A write changes the
// time, but only to the clock's tick, which may be the tick of the write
// before; so a block is kept only when it was read at least
// kQuietSeconds after the file's last modification, when no write can
// share that time any more.
inline constexpr int64_t kQuietSeconds = 3;
struct DatabaseCache {
  platform::FileStamp Stamp;
  std::vector<std::string> Blocks;  // by block number; empty: not kept
};

class DatabaseView {
 public:
  // Nothing when the file cannot be opened so (missing, not a regular
  // file, held by a lease, not readable by this user). With a cache, the
  // blocks it holds for this very file are read from it.
  static std::unique_ptr<DatabaseView> Open(platform::Env& env, const std::string& path,
                                            DatabaseCache* cache = nullptr);

  const platform::FileStamp& Stamp() const { return file_->Stamp(); }

  // The count the packet reply gives for a word: the bisection over the
  // file's entries, 0 when the word is not there.
  int16_t CountOf(std::string_view word);

  // More entries than kastryn's table holds: a file that no list reads.
  bool Oversized() const { return Stamp().size / static_cast<int64_t>(database::kEntrySize) > kMostEntries; }

  // Every whole entry's bytes, for the lists; false when the file is
  // Oversized() or cannot be read.
  bool ReadEntries(std::string* bytes);

 private:
  explicit DatabaseView(std::unique_ptr<platform::ReadOnlyFile> file) : file_(std::move(file)) {}
  bool ReadEntry(int64_t entries, int32_t index, database::QslEntry& entry);
  const std::string* Block(int64_t entries, int64_t block);

  std::unique_ptr<platform::ReadOnlyFile> file_;
  DatabaseCache* cache_ = nullptr;  // nullptr: keep nothing past the request
  std::vector<std::pair<int64_t, std::string>> blocks_;  // read in this request only
};

}  // namespace web
