// The reading end of a named pipe that a spooler serves: opened without
// following a link and without waiting for a writer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/descriptor.h"

namespace platform {

// Makes a named pipe at `path`, where nothing stands, with mode `mode`
// (as the umask allows). True when made; false with errno EEXIST when a
// name stands there.
bool MakeNamedPipe(const std::string& path, mode_t mode);

class PipeReader {
 public:
  // Opens `path` for reading, never through a link and without waiting
  // for a writer; what stands there is checked by the caller on Status(),
  // the status of what was opened. False, with errno set, when the open
  // fails.
  bool Open(const std::string& path);
  const struct stat& Status() const { return status_; }
  // Sets the permission bits of what was opened, on its descriptor.
  bool SetMode(mode_t mode);
  // Gives what was opened the group `gid`, on its descriptor.
  bool SetGroup(gid_t gid);

  enum class Read { kData, kWriterGone, kError };
  // Waits for bytes from a writer: kData with `*got` bytes in `buffer`;
  // kWriterGone when the last writer has closed (after which the end
  // reports that for good); kError, with errno set, when reading fails.
  Read Next(char* buffer, size_t n, size_t* got);

 private:
  Descriptor fd_;
  struct stat status_ {};
};

}  // namespace platform
