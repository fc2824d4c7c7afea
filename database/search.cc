#include "database/search.h"

#include <utility>
#include <vector>

#include "database/numbers.h"
#include "platform/env.h"

namespace database {

int32_t Bisect(int32_t n, std::string_view key, const ProbeEntry& probe, QslEntry* probed) {
  if (n <= 0) return 0;
  QslEntry local;
  QslEntry& entry = probed ? *probed : local;
  entry.bytes.fill(' ');
  int32_t lo = 1;
  int32_t hi = n;
  int32_t mid = (n + 1) / 2;
  bool retry = true;
  for (;;) {
    probe(mid, entry);
    int order = CompareEntryWithKey(entry.Text(), key);
    if (order == 0) return mid;
    int32_t next;
    if (order > 0) {  // the key lies lower
      hi = mid;
      next = (lo + hi) / 2;
      if (next == mid) {
        next = mid - 1;
        if (next < 1 || !retry) return -mid;
        retry = false;
      }
    } else {  // the key lies higher
      lo = mid;
      next = (lo + hi) / 2;
      if (next == mid) {
        next = mid + 1;
        if (next > n || !retry) return -mid;
        retry = false;
      }
    }
    mid = next;
  }
}

int16_t FindEntry(const QslEntry* table, int32_t entry_count, std::string_view callsign) {
  std::string key = EntryKey(callsign);
  int32_t result = Bisect(entry_count, key, [table](int32_t index, QslEntry& entry) {
    entry = table[index - 1];
    return true;
  });
  return static_cast<int16_t>(result);
}

LookupResult LookupCount(platform::Env& env, const std::string& file_name, std::string_view callsign) {
  LookupResult lookup;
  // The lookup is made for the board, which only reads the database that
  // the operators keep, and must neither wait on what they do to it nor
  // create what a link of theirs names.
  platform::OpenError error;
  std::unique_ptr<platform::ByteFile> file = env.OpenBytesForReading(file_name, &error);
  if (!file) {
    lookup.unreadable = error.reason;
    return lookup;
  }
  std::string key = EntryKey(callsign);
  auto n = static_cast<int32_t>(file->Size() / static_cast<int64_t>(kEntrySize));
  QslEntry buffer;
  // The bisection probes some entries twice; each is read from disk once.
  std::vector<std::pair<int32_t, QslEntry>> read;
  lookup.position = Bisect(n, key, [&file, &read](int32_t index, QslEntry& entry) {
    for (const auto& [done, copy] : read) {
      if (done == index) {
        entry = copy;
        return true;
      }
    }
    if (!file->ReadAt(static_cast<int64_t>(index - 1) * kEntrySize, entry.bytes.data(), kEntrySize)) return false;
    read.emplace_back(index, entry);
    return true;
  }, &buffer);
  if (lookup.position > 0) {
    std::string_view text = buffer.Text();
    lookup.count = key.size() >= kEntrySize ? 0 : ParseNumber(text.substr(key.size()));
  }
  return lookup;
}

}  // namespace database
