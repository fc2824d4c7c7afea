// Loops over write() and pread() that finish what a short count or a
// signal left undone.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Writes all of `data` to `fd`. False on an error or when nothing more
// could be written.
inline bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// Reads exactly `n` bytes at `offset` of `fd` into `buffer`. False on an
// error or when the file ends first.
inline bool ReadAllAt(int fd, int64_t offset, char* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, buffer + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace platform
