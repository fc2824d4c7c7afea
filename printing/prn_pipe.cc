#include "printing/prn_pipe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace printing {

namespace {

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// The pipe is opened for reading without waiting for a writer, and never
// through a link: it is this program's to read, whatever was put at its
// name.
bool PrnPipe::Open(const std::string& path, std::string* error) {
  path_ = path;
  bool made = false;
  bool opened = reader_.Open(path);
  if (!opened && errno == ENOENT) {
    if (!platform::MakeNamedPipe(path, 0600) && errno != EEXIST) {
      *error = Failed(path + ": cannot make the named pipe");
      return false;
    }
    made = true;
    opened = reader_.Open(path);
  }
  if (!opened) {
    *error = Failed(path);
    return false;
  }
  const struct stat& st = reader_.Status();
  if (!S_ISFIFO(st.st_mode)) {
    reader_ = platform::PipeReader();
    *error = path + " is not a named pipe: a file or a device at PRN is left to kastryn";
    return false;
  }
  if (made && st.st_uid == ::geteuid()) reader_.SetMode(0660);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return true;
}

// After a writer has closed, a read end reports the hang-up for good: the
// next listing is read through a new one, opened before the old one is
// closed so that a writer coming meanwhile always finds a reader. It must
// be the same pipe.
bool PrnPipe::OpenAgain(platform::PipeReader* next, std::string* error) {
  if (!next->Open(path_)) {
    *error = Failed(path_);
    return false;
  }
  if (next->Status().st_dev != device_ || next->Status().st_ino != inode_) {
    *error = path_ + " was replaced: no longer the named pipe this program made or found";
    return false;
  }
  return true;
}

bool PrnPipe::NextListing(std::string* listing, size_t most, std::string* error) {
  listing->clear();
  if (!failed_.empty()) {
    *error = failed_;
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    size_t got = 0;
    switch (reader_.Next(buffer, sizeof buffer, &got)) {
      case platform::PipeReader::Read::kData:
        if (listing->size() + got > most) {
          *error = "a listing of more than " + std::to_string(most) + " bytes on " + path_;
          return false;
        }
        listing->append(buffer, got);
        continue;
      case platform::PipeReader::Read::kError:
        *error = Failed("reading " + path_);
        return false;
      case platform::PipeReader::Read::kWriterGone: {
        // The writer has closed: the listing is whole.
        platform::PipeReader next;
        if (!OpenAgain(&next, &failed_)) next = platform::PipeReader();
        reader_ = std::move(next);
        return true;
      }
    }
  }
}

}  // namespace printing
