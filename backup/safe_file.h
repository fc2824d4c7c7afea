// Files that root copies out of, and puts back into, directories that other
// users can write (the operators' station directory, the board side's
// spool). Every name is reached from a directory opened once, never through
// a symbolic link, never by name again after the open: a link, a FIFO, a
// device or a hard link that someone leaves at a name is refused, never
// followed, and a file is only ever created new (O_EXCL) and renamed into
// place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace backup {

// An open descriptor, closed at destruction.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

// Opens the directory `path` itself (no symbolic link at its last name).
// An empty descriptor, with `error` set, when that fails.
Descriptor OpenDirectory(const std::string& path, std::string* error);

// Owner, group, permission bits and, when given, the modification time
// that a new file is given on its descriptor.
struct FileOwner {
  uid_t Uid = 0;
  gid_t Gid = 0;
  mode_t Mode = 0600;
  std::optional<struct timespec> Modified;
};

enum class Found { kFile, kMissing, kRefused };

// Reads the whole of `name` in `dir`: a regular file with one link, at most
// `max_bytes`, opened without following a link and without waiting (a
// lease, a FIFO). Read once from the descriptor, again while it changes
// under the read (a count written in place), so that the copy is of one
// moment. kMissing when there is no such name; kRefused, with `error` set,
// for anything else that is not such a file or cannot be read. `stat`, when
// given, receives the file's status.
Found ReadRegularFile(int dir, const std::string& name, size_t max_bytes, std::string* content,
                      std::string* error, struct stat* stat = nullptr);

// The status of a regular file with one link at `name` in `dir`, without
// following a link; nothing when there is none.
std::optional<struct stat> PlainFileStatus(int dir, const std::string& name);

enum class Locked { kTaken, kHeld, kMissing, kRefused };

// An exclusive lock (flock) on `name` in `dir`, a plain file of its own,
// opened for reading only, never through a link and never waiting on the
// open; while another holds it, tried again until `wait_millis` have
// passed. kTaken with `lock` holding it; kHeld with the first bytes of the
// file in `holder` (what its holder wrote there); kMissing when there is
// no such name; kRefused for anything else.
Locked LockAt(int dir, const std::string& name, int wait_millis, Descriptor* lock, std::string* holder);

// Puts `content` at `name` in `dir` as a new file: written to a temporary
// name made with O_EXCL, flushed, given `owner` on its descriptor and
// renamed over `name` (whatever stood there, a link too, is replaced, never
// written through). False, with `error` set and nothing left behind, on any
// failure.
bool PlaceNewFile(int dir, const std::string& name, std::string_view content, const FileOwner& owner,
                  std::string* error);

}  // namespace backup
