/*
 * Looks up counts by bisecting fixed-size entries in one open file. CountOf gives the search
 * ReadEntry as its reader, which copies each entry out of a block that Block finds in the shared
 * cache, among this request's own blocks, or on disk. Open decides whether the cache may be used
 * at all, while ReadEntries bypasses the blocks.
 */
#include "web/database_view.h"

#include <algorithm>
#include <cstdint>

#include "database/entry.h"
#include "database/numbers.h"
#include "database/search.h"

namespace web {

std::unique_ptr<DatabaseView> DatabaseView::Open(platform::Env& env, const std::string& path,
                                                 DatabaseCache* cache) {
  std::unique_ptr<platform::ReadOnlyFile> file = env.OpenReadOnly(path);
  if (!file) return nullptr;
  std::unique_ptr<DatabaseView> view(new DatabaseView(std::move(file)));
  const platform::FileStamp& stamp = view->Stamp();
  const int64_t entries = stamp.size / static_cast<int64_t>(database::kEntrySize);
  // Only a file kastryn could have written is kept, and only once it has
  // been quiet long enough.
  if (cache && entries <= kMostEntries && env.NowSeconds() >= stamp.modified_seconds + kQuietSeconds) {
    // A changed stamp drops the blocks of the earlier file; a cache not yet set up has no slots.
    if (!(cache->Stamp == stamp) || cache->Blocks.empty()) {
      cache->Stamp = stamp;
      // Rounded up plus a spare slot, so that even an empty file leaves Blocks non-empty: 0
      // entries give 1 slot, 316 give 3.
      cache->Blocks.assign(static_cast<size_t>((entries + kBlockEntries - 1) / kBlockEntries + 1), std::string());
    }
    view->cache_ = cache;
  }
  return view;
}

int16_t DatabaseView::CountOf(std::string_view word) {
  const std::string key = database::EntryKey(word);
  const int64_t entries = Stamp().size / static_cast<int64_t>(database::kEntrySize);
  // Entry numbers are 32-bit, as the responder's; a larger file is searched
  // over its first 2^31 - 1 entries.
  const auto n = static_cast<int32_t>(std::min<int64_t>(entries, INT32_MAX));
  database::QslEntry found;
  const int32_t position = database::Bisect(
      n, key,
      [this, entries](int32_t index, database::QslEntry& entry) { return ReadEntry(entries, index, entry); },
      &found);
  // A key as long as an entry leaves no room for a count after it.
  if (position <= 0 || key.size() >= database::kEntrySize) return 0;
  return database::ParseNumber(found.Text().substr(key.size()));
}

const std::string* DatabaseView::Block(int64_t entries, int64_t block) {
  if (cache_ && !cache_->Blocks[static_cast<size_t>(block)].empty()) return &cache_->Blocks[static_cast<size_t>(block)];
  for (const auto& [number, read] : blocks_) {
    if (number == block) return &read;
  }
  constexpr int64_t kSize = database::kEntrySize;
  // The last block may be short: of 316 entries, block 1 holds one, 13 bytes.
  std::string read(static_cast<size_t>(std::min(kBlockEntries, entries - block * kBlockEntries) * kSize), '\0');
  if (!file_->ReadAt(block * kBlockEntries * kSize, read.data(), read.size())) return nullptr;
  if (cache_) return &(cache_->Blocks[static_cast<size_t>(block)] = std::move(read));
  // The pointer holds only until the next block is added, which may move the strings; ReadEntry
  // copies from it at once.
  return &blocks_.emplace_back(block, std::move(read)).second;
}

bool DatabaseView::ReadEntry(int64_t entries, int32_t index, database::QslEntry& entry) {
  constexpr int64_t kSize = database::kEntrySize;
  // Entries count from 1: entry 316 is the first of block 1, at offset 4095.
  const int64_t block = (index - 1) / kBlockEntries;
  const int64_t offset = (index - 1) * kSize;
  const std::string* bytes = Block(entries, block);
  // When the whole block cannot be read, the single entry still may be.
  if (!bytes) return file_->ReadAt(offset, entry.bytes.data(), database::kEntrySize);
  bytes->copy(entry.bytes.data(), database::kEntrySize, static_cast<size_t>(offset - block * kBlockEntries * kSize));
  return true;
}

bool DatabaseView::ReadEntries(std::string* bytes) {
  const int64_t entries = Stamp().size / static_cast<int64_t>(database::kEntrySize);
  bytes->clear();
  if (Oversized()) return false;
  bytes->resize(static_cast<size_t>(entries) * database::kEntrySize);
  // An empty file succeeds without a read.
  return bytes->empty() || file_->ReadAt(0, bytes->data(), bytes->size());
}

}  // namespace web
