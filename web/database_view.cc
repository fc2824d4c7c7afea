#include "web/database_view.h"

#include <algorithm>
#include <cstdint>

#include "database/entry.h"
#include "database/numbers.h"
#include "database/search.h"

namespace web {

std::unique_ptr<DatabaseView> DatabaseView::Open(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::ReadOnlyFile> file = env.OpenReadOnly(path);
  if (!file) return nullptr;
  return std::unique_ptr<DatabaseView>(new DatabaseView(std::move(file)));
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
      [this](int32_t index, database::QslEntry& entry) {
        return file_->ReadAt(static_cast<int64_t>(index - 1) * database::kEntrySize, entry.bytes.data(),
                             database::kEntrySize);
      },
      &found);
  if (position <= 0 || key.size() >= database::kEntrySize) return 0;
  return database::ParseNumber(found.Text().substr(key.size()));
}

bool DatabaseView::ReadEntries(std::string* bytes) {
  const int64_t entries = Stamp().size / static_cast<int64_t>(database::kEntrySize);
  bytes->clear();
  if (entries > kMostEntries) return false;
  bytes->resize(static_cast<size_t>(entries) * database::kEntrySize);
  return bytes->empty() || file_->ReadAt(0, bytes->data(), bytes->size());
}

}  // namespace web
