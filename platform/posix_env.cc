// The Env of the running system: POSIX files, flock, the local clock.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/env.h"
#include "platform/fd_io.h"
#include "platform/posix_printer.h"

namespace platform {

namespace {

// A large read into memory that was never touched (a table just made)
// takes a page fault for every page inside the read; making the pages in
// one call first is several times quicker. Only a hint: where it fails,
// the read makes them.
void PreparePages(char* buffer, size_t n) {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kWorthIt = 64 * 1024;
  if (n < kWorthIt) return;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + n + page - 1) & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)buffer;
  (void)n;
#endif
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The first directory entry, in byte order, equal to `component` without
// regard to case; empty when there is none.
std::string FindIgnoringCase(const std::string& directory, const std::string& component) {
  std::string found;
  DIR* dir = ::opendir(directory.empty() ? "/" : directory.c_str());
  if (!dir) return found;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (SameIgnoringCase(candidate, component) && (found.empty() || candidate < found)) {
      found = candidate;
    }
  }
  ::closedir(dir);
  return found;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that a full rewrite of `path` replaces: `path` itself, or the
// file its symbolic links finally point to, so that a link stays a link
// and everyone reading through it sees the new content. A link loop gives
// `path` back (the rewrite then fails or replaces the link alone).
std::string FinalTarget(const std::string& path) {
  constexpr int kMostLinks = 40;  // as the kernel allows
  std::string at = path;
  for (int hops = 0; hops < kMostLinks; ++hops) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
    if (n < 0) return at;  // not a link: this is the file
    if (static_cast<size_t>(n) == sizeof target) return path;
    std::string next(target, static_cast<size_t>(n));
    at = next.starts_with('/') ? next : DirectoryOf(at) + "/" + next;
  }
  return path;
}

class PosixSequentialFile : public SequentialFile {
 public:
  explicit PosixSequentialFile(int fd) : fd_(fd) {}
  ~PosixSequentialFile() override { ::close(fd_); }
  size_t Read(char* buffer, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buffer, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return 0;
    }
  }

 private:
  int fd_;
};

class PosixByteFile : public ByteFile {
 public:
  // `size` is the length seen by the fstat made at the open; the first
  // Size() answers with it, so that a lookup asks the system only once.
  PosixByteFile(int fd, bool writable, int64_t size) : fd_(fd), writable_(writable), size_at_open_(size) {}
  ~PosixByteFile() override { ::close(fd_); }
  int64_t Size() override {
    if (size_at_open_ >= 0) return std::exchange(size_at_open_, -1);
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }
  bool ReadAt(int64_t offset, char* buffer, size_t n) override {
    PreparePages(buffer, n);
    return ReadAllAt(fd_, offset, buffer, n);
  }
  bool WriteAt(int64_t offset, const char* data, size_t n) override {
    if (!writable_) return false;
    size_at_open_ = -1;
    size_t done = 0;
    while (done < n) {
      ssize_t put = ::pwrite(fd_, data + done, n - done, offset + static_cast<off_t>(done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  }
  bool Truncate(int64_t size) override {
    size_at_open_ = -1;
    return writable_ && ::ftruncate(fd_, size) == 0;
  }
  bool Sync() override { return ::fdatasync(fd_) == 0; }
  bool Writable() const override { return writable_; }

 private:
  int fd_;
  bool writable_;
  int64_t size_at_open_;
};

class PosixReadOnlyFile : public ReadOnlyFile {
 public:
  PosixReadOnlyFile(int fd, const FileStamp& stamp) : fd_(fd), stamp_(stamp) {}
  ~PosixReadOnlyFile() override { ::close(fd_); }
  const FileStamp& Stamp() const override { return stamp_; }
  bool ReadAt(int64_t offset, char* buffer, size_t n) override {
    PreparePages(buffer, n);
    return ReadAllAt(fd_, offset, buffer, n);
  }

 private:
  int fd_;
  FileStamp stamp_;
};

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override { Close(); }
  bool Append(std::string_view data) override { return WriteAll(fd_, data); }
  bool Sync() override { return ::fdatasync(fd_) == 0; }
  bool Close() override {
    if (fd_ < 0) return true;
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

class PosixTurnLock : public TurnLock {
 public:
  PosixTurnLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixTurnLock() override {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  bool StillNamed() override {
    struct stat held, named;
    return ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_nlink == 1 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }

 private:
  int fd_;
  std::string path_;
};

// Why the open file `fd` is no lock file to take a turn on in a directory
// of `directory`'s owner and group; empty when it is one. Anything else at
// the name could be another's: a file an operator planted (theirs), a
// second name of another file, or one that users outside the group open.
std::string UnfitTurnFile(int fd, const struct stat& directory) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_nlink != 1) return "a second name of another file";
  if (st.st_uid != directory.st_uid || st.st_gid != directory.st_gid) {
    return "not of the owner and group of its directory";
  }
  if ((st.st_mode & 07) != 0) return "open to users outside its group";
  return "";
}

class PosixEnv : public Env {
 public:
  PosixEnv(std::string directory, std::function<int64_t()> clock)
      : directory_(std::move(directory)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return static_cast<int64_t>(::time(nullptr)); };
    if (directory_.empty()) directory_ = ".";
  }

  std::string Resolve(const std::string& name) override {
    std::string path = name.starts_with('/') ? "" : directory_;
    size_t start = name.starts_with('/') ? 1 : 0;
    bool matching = true;  // stop looking once a component is missing
    while (start <= name.size()) {
      size_t slash = name.find('/', start);
      if (slash == std::string::npos) slash = name.size();
      std::string component = name.substr(start, slash - start);
      start = slash + 1;
      if (component.empty()) continue;
      std::string candidate = path + "/" + component;
      if (matching && !PathExists(candidate) && component != "." && component != "..") {
        std::string found = FindIgnoringCase(path, component);
        if (found.empty()) {
          matching = false;
        } else {
          candidate = path + "/" + found;
        }
      }
      path = std::move(candidate);
    }
    return path.empty() ? "/" : path;
  }

  std::string FollowLinks(const std::string& name) override {
    std::string path = FinalTarget(Resolve(name));
    if (path.starts_with('/')) return path;
    char here[PATH_MAX];
    return ::getcwd(here, sizeof here) ? std::string(here) + "/" + path : path;
  }

  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer (a
  // pipe is then refused as not a regular file); regular files ignore it.
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& name) override {
    int fd = ::open(Resolve(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (!IsRegular(fd)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixSequentialFile>(fd);
  }

  // O_NONBLOCK, here and in every open below, keeps an open from waiting:
  // for a lease that another user holds on a file of theirs (until the
  // kernel breaks it), or for the other end of a named pipe. Regular files
  // ignore it once open.
  std::unique_ptr<ByteFile> OpenBytes(const std::string& name) override {
    std::string path = Resolve(name);
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      writable = false;
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    return ByteFileOf(fd, writable);
  }

  std::unique_ptr<ByteFile> OpenBytesForReading(const std::string& name, OpenError* error) override {
    std::string path = Resolve(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // O_EXCL creates only where no name stands: a link to nothing stays
      // a missing file.
      fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) {
        *error = OpenError{true, ""};
        return nullptr;
      }
    }
    if (fd < 0) {
      *error = OpenError{false, std::strerror(errno)};
      return nullptr;
    }
    auto file = ByteFileOf(fd, false);
    if (!file) *error = OpenError{false, kNotRegular};
    return file;
  }

  std::unique_ptr<ByteFile> OpenPrivateBytes(const std::string& name) override {
    int fd = ::open(Resolve(name).c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) KeepPrivate(fd);
    return ByteFileOf(fd, true);
  }

  std::unique_ptr<SequentialFile> OpenPrivateForReading(const std::string& name, OpenError* error,
                                                        uint32_t* loose_mode) override {
    int fd = ::open(Resolve(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *error = OpenError{errno == ENOENT, errno == ENOENT ? "" : std::strerror(errno)};
      return nullptr;
    }
    if (!IsRegular(fd)) {
      ::close(fd);
      *error = OpenError{false, kNotRegular};
      return nullptr;
    }
    if (loose_mode) {
      *loose_mode = LooseMode(fd);
    } else {
      KeepPrivate(fd);
    }
    return std::make_unique<PosixSequentialFile>(fd);
  }

  // O_NONBLOCK: a lease makes the open fail at once instead of waiting for
  // its holder, and a named pipe opens without a writer, to be refused.
  // A name that exists as spelled is the exact match Resolve would find:
  // it is opened without looking at each directory on the way, for the
  // readers that open a file for every request they answer.
  std::unique_ptr<ReadOnlyFile> OpenReadOnly(const std::string& name, OpenError* error) override {
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(AsSpelled(name).c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) fd = ::open(Resolve(name).c_str(), kFlags);
    if (fd < 0) {
      if (error) *error = OpenError{errno == ENOENT, std::strerror(errno)};
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      if (error) *error = OpenError{false, kNotRegular};
      return nullptr;
    }
    FileStamp stamp;
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.modified_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    stamp.modified_nanos = static_cast<int32_t>(st.st_mtim.tv_nsec);
    stamp.modified = LocalDate(st.st_mtim.tv_sec);
    return std::make_unique<PosixReadOnlyFile>(fd, stamp);
  }

  std::unique_ptr<ByteFile> OpenExistingForUpdate(const std::string& name) override {
    return ByteFileOf(::open(Resolve(name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), true);
  }

  bool FileExists(const std::string& name) override {
    struct stat st;
    return ::stat(Resolve(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  bool MayWrite(const std::string& name) override { return ::access(Resolve(name).c_str(), W_OK) == 0; }

  std::optional<Date> ModificationDate(const std::string& name) override {
    std::optional<int64_t> seconds = ModificationTime(name);
    if (!seconds) return std::nullopt;
    return LocalDate(static_cast<time_t>(*seconds));
  }

  std::optional<int64_t> ModificationTime(const std::string& name) override {
    struct stat st;
    if (::stat(Resolve(name).c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_mtime);
  }

  std::unique_ptr<WritableFile> NewTempFileBeside(const std::string& name, std::string* temp_path) override {
    std::string path = FinalTarget(Resolve(name));
    std::string base = path.substr(path.rfind('/') + 1);
    int fd = CreateUnique(DirectoryOf(path) + "/." + base + ".", temp_path);
    if (fd < 0) return nullptr;
    if (!TakeModeOf(path, fd)) {
      ::close(fd);
      ::unlink(temp_path->c_str());
      return nullptr;
    }
    return std::make_unique<PosixWritableFile>(fd);
  }

  // Until the directory is synced, a power cut can bring back the old
  // file, which the caller would then have called replaced.
  bool RenameOver(const std::string& temp_path, const std::string& name) override {
    const std::string target = FinalTarget(Resolve(name));
    return ::rename(temp_path.c_str(), target.c_str()) == 0 && SyncPosixDirectory(DirectoryOf(target));
  }

  bool RenamePrivateOver(const std::string& temp_path, const std::string& name) override {
    // The temporary file took the old file's mode, or the default one where
    // none stood: a private file is 0600 whatever either allowed.
    if (::chmod(temp_path.c_str(), 0600) != 0) return false;
    return RenameOver(temp_path, name);
  }

  bool RemovePath(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
  bool RemoveFile(const std::string& name) override { return ::unlink(Resolve(name).c_str()) == 0; }
  bool SyncDirectoryOf(const std::string& name) override {
    return SyncPosixDirectory(DirectoryOf(FinalTarget(Resolve(name))));
  }

  bool CreateExclusive(const std::string& name) override {
    int fd = ::open(Resolve(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  std::unique_ptr<FileLock> LockPrivateFile(const std::string& name, int wait_millis) override {
    int fd = ::open(Resolve(name).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      ::close(fd);
      return nullptr;
    }
    KeepPrivate(fd);
    return LockWithin(fd, wait_millis);
  }

  TurnTry TryTurnLock(const std::string& name, std::string_view record) override {
    TurnTry result;
    const std::string path = Resolve(name);
    struct stat directory;
    if (::stat(DirectoryOf(path).c_str(), &directory) != 0) {
      result.refused = std::strerror(errno);
      return result;
    }
    // A name swapped between the open and the lock is opened again: the
    // turn is only ever taken on the file that stands at the name.
    constexpr int kTries = 8;
    for (int tries = 0; tries < kTries; ++tries) {
      int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        if (::geteuid() != directory.st_uid) {
          result.refused = "missing, and only the owner of its directory may make it";
          return result;
        }
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;  // made meanwhile by another
        if (fd >= 0) {
          [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), directory.st_gid);
          ::fchmod(fd, 0660);
        }
      }
      if (fd < 0) {
        result.refused = errno == ELOOP ? "a symbolic link" : errno == EISDIR ? kNotRegular : std::strerror(errno);
        return result;
      }
      result.refused = UnfitTurnFile(fd, directory);
      if (!result.refused.empty()) {
        ::close(fd);
        return result;
      }
      int locked;
      while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
      if (locked != 0) {
        if (errno == EWOULDBLOCK) {
          result.held_elsewhere = true;
          char buffer[256];
          ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
          if (got > 0) result.holder.assign(buffer, static_cast<size_t>(got));
        } else {
          result.refused = std::strerror(errno);
        }
        ::close(fd);
        return result;
      }
      auto lock = std::make_unique<PosixTurnLock>(fd, path);
      if (!lock->StillNamed()) continue;  // removed or replaced meanwhile
      // The record is written only when it changed (another user, another
      // minute), and shortened only when it got shorter: a turn is a few
      // milliseconds, a truncation on a busy disk may take more.
      char held[256];
      const ssize_t got = record.empty() ? 0 : ::pread(fd, held, sizeof held, 0);
      if (!record.empty() && (got < 0 || std::string_view(held, static_cast<size_t>(got)) != record)) {
        if (::pwrite(fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size()) &&
            got > static_cast<ssize_t>(record.size())) {
          [[maybe_unused]] int ignored = ::ftruncate(fd, static_cast<off_t>(record.size()));
        }
      }
      result.lock = std::move(lock);
      return result;
    }
    result.refused = "replaced again and again";
    return result;
  }

  std::unique_ptr<Directory> OpenDirectory(const std::string& path, std::string* error) override {
    return OpenPosixDirectory(AsSpelled(path), error);
  }

  bool MakeDirectory(const std::string& path, mode_t mode, std::string* error) override {
    const std::string spelled = AsSpelled(path);
    if (::mkdir(spelled.c_str(), mode) != 0) {
      if (errno != EEXIST) *error = "cannot make " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!SyncPosixDirectory(DirectoryOf(spelled))) {
      *error = "cannot flush the directory that holds " + path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  std::string UserName() override {
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
  }

  std::unique_ptr<PrinterJob> OpenPrinter(const std::string& name, const DeviceWait& wait) override {
    return OpenPosixPrinter(Resolve(name), wait);
  }

  Date Today() override { return LocalDate(static_cast<time_t>(clock_())); }
  int64_t NowSeconds() override { return clock_(); }
  int64_t BootSeconds() override {
    std::ifstream stat("/proc/stat");
    for (std::string word; stat >> word;) {
      long long seconds = 0;
      if (word == "btime" && stat >> seconds) return seconds;
    }
    return 0;
  }
  void SleepMillis(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

  std::array<int64_t, 3> FreeMemory() override {
    // Figures in the sizes of the machine the design was made for, so that
    // their 32-bit sum cannot overflow: at most a 64 KB stack, a 640 KB
    // block and the 8 KB text area.
    int64_t stack = 65520;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      stack = std::min<int64_t>(stack, static_cast<int64_t>(limit.rlim_cur) / 2);
    }
    int64_t block = std::min<int64_t>(655360, AvailableMemory());
    return {stack, block, 8192};
  }

 private:
  // A name as spelled: absolute, or in the Env's directory.
  std::string AsSpelled(const std::string& name) const {
    return name.starts_with('/') ? name : directory_ + "/" + name;
  }

  // flock has no time limit of its own: it is tried without blocking, at
  // first every millisecond (a holder usually lets go at once), then less
  // and less often, up to every 25 ms. Takes `fd` over.
  static std::unique_ptr<FileLock> LockWithin(int fd, int wait_millis) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_millis, 0));
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const auto now = std::chrono::steady_clock::now();
      if (errno != EWOULDBLOCK || now >= deadline) {
        ::close(fd);
        return nullptr;
      }
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
    return std::make_unique<PosixFileLock>(fd);
  }

  // A regular file of this user's own that others may read or write is
  // made 0600 through its descriptor: by name, a link swapped in between
  // the look and the change could turn it onto another file.
  // The permission bits of a regular file of this user's that lets others
  // in, the ones KeepPrivate takes away; 0 for any other file.
  static uint32_t LooseMode(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
      return st.st_mode & 07777;
    }
    return 0;
  }

  static void KeepPrivate(int fd) {
    if (LooseMode(fd) != 0) ::fchmod(fd, 0600);
  }

  // A byte file of `fd` (taken over) when it is a regular file; nullptr
  // otherwise, or when `fd` is -1.
  static std::unique_ptr<ByteFile> ByteFileOf(int fd, bool writable) {
    if (fd < 0) return nullptr;
    int64_t size = RegularFileSize(fd);
    if (size < 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixByteFile>(fd, writable, size);
  }

  static bool IsRegular(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }

  // The length of a regular file; -1 for anything else.
  static int64_t RegularFileSize(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  }

  // Creates a file named `prefix` and six random letters and digits, only
  // where no name stands (a link to nothing included), for this user alone.
  static int CreateUnique(const std::string& prefix, std::string* path) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 100; ++tries) {
      unsigned char random[6];
      if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
      std::string candidate = prefix;
      for (unsigned char r : random) candidate += kLetters[r % (sizeof kLetters - 1)];
      int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        *path = std::move(candidate);
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  }

  // Gives the open file `fd` the mode, group and (for root) owner of
  // `path`, so that the readers of the old file can read the new one; a
  // file that is not there yet is new, made as the umask says.
  static bool TakeModeOf(const std::string& path, int fd) {
    struct stat old;
    if (::stat(path.c_str(), &old) != 0) {
      mode_t mask = ::umask(0);
      ::umask(mask);
      return ::fchmod(fd, 0666 & ~mask) == 0;
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return false;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    return true;
  }

  static Date LocalDate(time_t when) {
    struct tm local;
    ::localtime_r(&when, &local);
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  // Free memory and buffers: a cheap figure (reading /proc/meminfo costs a
  // tenth of the start-up), and all that is asked of it is whether 640 KB
  // are there.
  static int64_t AvailableMemory() {
    struct sysinfo info;
    if (::sysinfo(&info) != 0) return 655360;
    return (static_cast<int64_t>(info.freeram) + static_cast<int64_t>(info.bufferram)) * info.mem_unit;
  }

  std::string directory_;
  std::function<int64_t()> clock_;
};

}  // namespace

std::unique_ptr<Env> NewPosixEnv(const std::string& directory, std::function<int64_t()> clock) {
  return std::make_unique<PosixEnv>(directory, std::move(clock));
}

}  // namespace platform
