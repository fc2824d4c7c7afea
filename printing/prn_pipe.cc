#include "printing/prn_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace printing {

namespace {

// Opening for reading without waiting for a writer, and never through a
// link: the pipe is this program's to read, whatever was put at its name.
int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

PrnPipe::~PrnPipe() {
  if (fd_ >= 0) ::close(fd_);
}

bool PrnPipe::Open(const std::string& path, std::string* error) {
  path_ = path;
  bool made = false;
  int fd = OpenForReading(path);
  if (fd < 0 && errno == ENOENT) {
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
      *error = Failed(path + ": cannot make the named pipe");
      return false;
    }
    made = true;
    fd = OpenForReading(path);
  }
  if (fd < 0) {
    *error = Failed(path);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    *error = path + " is not a named pipe: a file or a device at PRN is left to kastryn";
    return false;
  }
  if (made && st.st_uid == ::geteuid()) ::fchmod(fd, 0660);
  fd_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return true;
}

// After a writer has closed, a read end reports the hang-up for good: the
// next listing is read through a new one, opened before the old one is
// closed so that a writer coming meanwhile always finds a reader. It must
// be the same pipe.
int PrnPipe::OpenAgain(std::string* error) {
  int fd = OpenForReading(path_);
  if (fd < 0) {
    *error = Failed(path_);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
    ::close(fd);
    *error = path_ + " was replaced: no longer the named pipe this program made or found";
    return -1;
  }
  return fd;
}

bool PrnPipe::NextListing(std::string* listing, size_t most, std::string* error) {
  listing->clear();
  if (!failed_.empty()) {
    *error = failed_;
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, -1) < 0) {
      if (errno == EINTR) continue;
      *error = Failed("poll");
      return false;
    }
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      if (listing->size() + static_cast<size_t>(got) > most) {
        *error = "a listing of more than " + std::to_string(most) + " bytes on " + path_;
        return false;
      }
      listing->append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;  // the writer is still there
    if (got < 0) {
      *error = Failed("reading " + path_);
      return false;
    }
    // The writer has closed: the listing is whole.
    const int next = OpenAgain(&failed_);
    ::close(fd_);
    fd_ = next;
    return true;
  }
}

}  // namespace printing
