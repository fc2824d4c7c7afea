#include "platform/posix_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the wait sleeps without asking the caller whether to go on.
constexpr int kWaitSliceMillis = 100;

// While alive, a reader that goes away makes write() fail with EPIPE
// instead of ending the program with SIGPIPE.
class PipeSignalBlocked {
 public:
  PipeSignalBlocked() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal_, &old_mask_);
  }
  ~PipeSignalBlocked() {
    const struct timespec no_wait = {0, 0};
    while (::sigtimedwait(&pipe_signal_, nullptr, &no_wait) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  PipeSignalBlocked(const PipeSignalBlocked&) = delete;
  PipeSignalBlocked& operator=(const PipeSignalBlocked&) = delete;

 private:
  sigset_t pipe_signal_, old_mask_;
};

// Waits until `device` (or -1: nothing to watch) can take output, asking
// the caller along the way. False once the printer has been idle since
// `idle_since` for the whole limit, or the caller gives up.
bool WaitForPrinter(const DeviceWait& wait, int device, Clock::time_point idle_since) {
  const Clock::time_point deadline = idle_since + std::chrono::milliseconds(wait.idle_limit_millis);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd watched[2];
    nfds_t count = 0;
    if (device >= 0) watched[count++] = {device, POLLOUT, 0};
    if (wait.input_descriptor >= 0) watched[count++] = {wait.input_descriptor, POLLIN, 0};
    const int ready = ::poll(watched, count, static_cast<int>(std::min<long long>(left, kWaitSliceMillis)));
    if (ready < 0 && errno != EINTR) return false;
    // Ready, or a hang-up or error that the next write will report.
    if (device >= 0 && ready > 0 && watched[0].revents != 0) return true;
    if (wait.keep_waiting && !wait.keep_waiting()) return false;
    if (device < 0) return true;  // time to try again
  }
}

class PosixPrinterJob : public PrinterJob {
 public:
  PosixPrinterJob(int fd, const DeviceWait& wait) : fd_(fd), wait_(wait) {}
  ~PosixPrinterJob() override { Close(); }

  bool Write(std::string_view data) override {
    PipeSignalBlocked blocked;
    Clock::time_point idle_since = Clock::now();
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
        idle_since = Clock::now();
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return false;  // a full disk, a reader gone, a printer fault
      } else if (!WaitForPrinter(wait_, fd_, idle_since)) {
        return false;
      }
    }
    return true;
  }

  bool Close() override {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
  DeviceWait wait_;
};

}  // namespace

std::unique_ptr<PrinterJob> OpenPosixPrinter(const std::string& path, const DeviceWait& wait) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
    // A file standing for the printer; the printout goes at its end.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return fd < 0 ? nullptr : std::make_unique<PosixPrinterJob>(fd, wait);
  }
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) return nullptr;
  // Opened without waiting: a pipe without a reader refuses (ENXIO) until
  // the spooler opens it, and is waited for like a printer not ready. The
  // descriptor stays non-blocking, so that a full pipe or a busy printer
  // leaves the keyboard alive.
  const Clock::time_point since = Clock::now();
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return std::make_unique<PosixPrinterJob>(fd, wait);
    if (errno != ENXIO && errno != EINTR) return nullptr;
    if (errno == ENXIO && !WaitForPrinter(wait, -1, since)) return nullptr;
  }
}

}  // namespace platform
