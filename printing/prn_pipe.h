// The named pipe PRN, read one listing at a time: kastryn opens PRN once
// for a listing, writes it whole and closes it, so what one writer sends
// between its open and its close is one listing.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/named_pipe.h"

namespace printing {

class PrnPipe {
 public:
  // Opens the pipe at `path`, first making it (mode 0660, for the owner
  // and the directory's group, so that the other operators' kastryn may
  // write it) when nothing stands there. Never follows a link; anything
  // but a named pipe is refused, so that a file or device kept at PRN
  // stays as it is, and so is a pipe that others may have written to:
  // another user's, or one of another mode or group. False with the reason
  // in `error`.
  bool Open(const std::string& path, std::string* error);

  // Waits for the next writer and reads what it sends until it closes
  // (and what writers that came before that close send): at most `most`
  // bytes (false past that, or when the pipe is gone or replaced; the
  // reason in `error`). Empty when a writer sent nothing. A listing read
  // whole is given even when the pipe is found replaced after it; the next
  // call then fails.
  bool NextListing(std::string* listing, size_t most, std::string* error);

 private:
  bool OpenAgain(platform::PipeReader* next, std::string* error);

  std::string path_;
  platform::PipeReader reader_;
  std::string failed_;  // why the next call fails
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace printing
