// Files in directories that other users can write (the operators' station
// directory, the board side's spool), reached by root or by a server from
// a directory opened once. Every name is taken relative to that
// directory's descriptor, never through a symbolic link, never by name
// again after the open: a link, a FIFO, a device or a hard link that
// someone leaves at a name is refused, never followed; an open never
// waits (a lease, a FIFO); a file is only ever created new (O_EXCL), given
// its owner and mode on its descriptor, synced and renamed into place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FileLock;  // platform/env.h

// Owner, group, permission bits and, when given, the modification time
// that a new file is given on its descriptor.
struct FileOwner {
  uid_t Uid = 0;
  gid_t Gid = 0;
  mode_t Mode = 0600;
  std::optional<struct timespec> Modified;
  // A scratch file that nothing misses after a power cut is put in place
  // without waiting for the disk.
  bool Durable = true;
};

enum class Found { kFile, kMissing, kRefused };

enum class Locked { kTaken, kHeld, kMissing, kRefused };

class Directory {
 public:
  virtual ~Directory() = default;

  // The directory's own status, as opened.
  virtual const struct stat& Status() const = 0;
  // Sets the directory's permission bits, on its descriptor.
  virtual bool SetMode(mode_t mode) = 0;

  // The names in the directory but "." and "..", in byte order.
  virtual std::vector<std::string> Names() = 0;

  // Reads the whole of `name`: a regular file with one link, at most
  // `max_bytes`, opened without following a link and without waiting (a
  // lease, a FIFO). Read once from the descriptor, again while it changes
  // under the read (a count written in place), so that the copy is of one
  // moment. kMissing when there is no such name; kRefused, with `error`
  // set, for anything else that is not such a file or cannot be read.
  // `status`, when given, receives the file's status.
  virtual Found ReadRegularFile(const std::string& name, size_t max_bytes, std::string* content,
                                std::string* error, struct stat* status) = 0;

  // The status of a regular file with one link at `name`, without
  // following a link; nothing when there is none.
  virtual std::optional<struct stat> PlainFileStatus(const std::string& name) = 0;
  // The status of whatever stands at `name`, a link itself and not what
  // it points to; nothing when there is nothing.
  virtual std::optional<struct stat> EntryStatus(const std::string& name) = 0;

  // An exclusive lock (flock) on `name`, a plain file of its own, opened
  // for reading only, never through a link and never waiting on the open;
  // while another holds it, tried again until `wait_millis` have passed.
  // kTaken with `lock` holding it; kHeld with the first bytes of the file
  // in `holder` (what its holder wrote there); kMissing when there is no
  // such name; kRefused for anything else.
  virtual Locked Lock(const std::string& name, int wait_millis, std::unique_ptr<FileLock>* lock,
                      std::string* holder) = 0;

  // Puts `content` at `name` as a new file: written to a temporary name
  // made with O_EXCL, flushed, given `owner` on its descriptor, renamed
  // over `name` (whatever stood there, a link too, is replaced, never
  // written through) and, unless it is a scratch file, the directory
  // synced, so that the new file is there after a power cut. False, with
  // `error` set and nothing left behind, on any failure.
  virtual bool PlaceNewFile(const std::string& name, std::string_view content, const FileOwner& owner,
                            std::string* error) = 0;

  // Removes the name `name` (a file, or a link itself). False when
  // nothing was removed.
  virtual bool Remove(const std::string& name) = 0;

  // Flushes the directory's entries to the disk.
  virtual bool Sync() = 0;
};

// Opens the directory `path` itself (no symbolic link at its last name).
// nullptr, with `error` set, when that fails.
std::unique_ptr<Directory> OpenPosixDirectory(const std::string& path, std::string* error);

// Flushes the entries of the directory `path` (links followed) to the disk.
bool SyncPosixDirectory(const std::string& path);

}  // namespace platform
