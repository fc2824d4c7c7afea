/*
 * Makes named pipes and reads from one descriptor. Open takes the descriptor together with its
 * status, the two setters change the pipe through that descriptor and copy the change into the
 * cached status, and Next waits in poll before each non-blocking read.
 */
#include "platform/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace platform {

bool MakeNamedPipe(const std::string& path, mode_t mode) { return ::mkfifo(path.c_str(), mode) == 0; }

bool PipeReader::Open(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return false;
  fd_ = std::move(fd);
  status_ = st;
  return true;
}

bool PipeReader::SetMode(mode_t mode) {
  if (::fchmod(fd_.get(), mode) != 0) return false;
  // Replaces the low twelve bits and keeps the file type above them, so a type test on Status()
  // still works after the change.
  status_.st_mode = (status_.st_mode & ~07777) | mode;
  return true;
}

bool PipeReader::SetGroup(gid_t gid) {
  if (::fchown(fd_.get(), static_cast<uid_t>(-1), gid) != 0) return false;
  status_.st_gid = gid;
  return true;
}

PipeReader::Read PipeReader::Next(char* buffer, size_t n, size_t* got) {
  for (;;) {
    pollfd wait{fd_.get(), POLLIN, 0};
    if (::poll(&wait, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return Read::kError;
    }
    const ssize_t read = ::read(fd_.get(), buffer, n);
    if (read > 0) {
      *got = static_cast<size_t>(read);
      return Read::kData;
    }
    if (read < 0 && (errno == EAGAIN || errno == EINTR)) continue;  // the writer is still there
    return read < 0 ? Read::kError : Read::kWriterGone;
  }
}

}  // namespace platform
