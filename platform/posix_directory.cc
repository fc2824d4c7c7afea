// Directories of the running system: every name relative to the
// directory's descriptor (openat, fstatat, renameat, unlinkat).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/fd_io.h"

namespace platform {

namespace {

// Reads made while the file keeps changing under them, before the last one
// is taken as it is.
constexpr int kMostReads = 5;

// Describes errno as it stands, so it has to run before any further system call that could
// overwrite it.
std::string Errno() { return std::strerror(errno); }

// Why a file with this status is not read; nothing when it may be.
std::optional<std::string> Unfit(const struct stat& st, size_t max_bytes) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_nlink != 1) return "has other names (hard links) as well";
  // The size is a signed off_t; the cast lets it be compared with the unsigned bound without a
  // mixed-sign comparison.
  if (static_cast<uintmax_t>(st.st_size) > max_bytes) {
    return "is larger than " + std::to_string(max_bytes) + " bytes";
  }
  return std::nullopt;
}

// The change time is compared as well because a writer can set the modification time back, but
// doing so moves the change time.
bool SameMoment(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Up to max_bytes + 1 bytes from the start, so that growth past the bound
// shows.
bool ReadFromStart(int fd, size_t max_bytes, std::string* content) {
  content->clear();
  char buffer[1 << 16];
  for (;;) {
    // The offset is what has been collected so far, so clearing the content is enough to start
    // over; the descriptor's own position is not used.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(content->size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    content->append(buffer, static_cast<size_t>(got));
    // Tested after a whole chunk: with a bound of 100 and a file of 1000 bytes, one pread brings
    // in all 1000. Callers may rely on the size being above the bound, not on how far.
    if (content->size() > max_bytes) return true;
  }
}

// Ten bytes longer than the name: "a.dat" becomes ".a.dat." and eight random characters. Nothing
// here checks that the result is free; the O_EXCL open in PlaceNewFile does.
std::string TemporaryName(const std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string temp = "." + name + ".";
  for (int i = 0; i < 8; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
  return temp;
}

class PosixDirectory : public Directory {
 public:
  PosixDirectory(Descriptor dir, const struct stat& status) : dir_(std::move(dir)), status_(status) {}

  const struct stat& Status() const override { return status_; }

  bool SetMode(mode_t mode) override {
    if (::fchmod(dir_.get(), mode) != 0) return false;
    // Spares a new fstat; the other fields, the change time among them, stay as they were when the
    // directory was opened.
    status_.st_mode = (status_.st_mode & ~07777) | mode;
    return true;
  }

  // A directory that cannot be listed gives an empty result, the same as one with no entries.
  std::vector<std::string> Names() override {
    std::vector<std::string> names;
    // A second open of the same directory has its own read position, so each call lists from the
    // start, and closedir can close it while dir_ stays open.
    const int fd = ::openat(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
      ::close(fd);
      return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::optional<struct stat> PlainFileStatus(const std::string& name) override {
    std::optional<struct stat> st = EntryStatus(name);
    if (!st || !S_ISREG(st->st_mode) || st->st_nlink != 1) return std::nullopt;
    return st;
  }

  std::optional<struct stat> EntryStatus(const std::string& name) override {
    struct stat st;
    // A link is reported as the link itself, which is what lets PlainFileStatus turn it away.
    if (::fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
  }

  Found ReadRegularFile(const std::string& name, size_t max_bytes, std::string* content, std::string* error,
                        struct stat* status) override {
    auto refuse = [&](const std::string& why) {
      *error = name + " " + why;
      return Found::kRefused;
    };
    auto unreadable = [&] { return refuse("cannot be read: " + Errno()); };
    // A FIFO or a device is told apart before it is opened at all.
    struct stat named;
    if (::fstatat(dir_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Found::kMissing;
      return unreadable();
    }
    if (std::optional<std::string> why = Unfit(named, max_bytes)) return refuse(*why);

    // The name may have changed since the look above, so a missing file and a link are sorted out
    // again from the errno of the open.
    Descriptor file(OpenAt(name));
    if (!file) {
      if (errno == ENOENT) return Found::kMissing;
      if (errno == ELOOP) return refuse("is a symbolic link");
      if (errno == EWOULDBLOCK) return refuse("is held by another process (a lease)");
      return unreadable();
    }
    struct stat before;
    if (::fstat(file.get(), &before) != 0) return unreadable();
    // Device and inode together identify a file: when both match, the descriptor belongs to the
    // file that was just examined. Its size and link count may still have changed, hence the
    // second Unfit.
    if (before.st_dev != named.st_dev || before.st_ino != named.st_ino) return refuse("was replaced while opened");
    if (std::optional<std::string> why = Unfit(before, max_bytes)) return refuse(*why);

    // Rereads until the status is the same on both sides of a read and the length agrees. If a
    // file of 10 bytes grows to 14 during the first read, that round fails and the next one is
    // measured against 14. The fifth read is accepted even if unsteady.
    for (int read = 1;; ++read) {
      if (!ReadFromStart(file.get(), max_bytes, content)) return unreadable();
      if (content->size() > max_bytes) {
        content->clear();
        return refuse("is larger than " + std::to_string(max_bytes) + " bytes");
      }
      struct stat after;
      if (::fstat(file.get(), &after) != 0) return unreadable();
      const bool steady = SameMoment(before, after) && content->size() == static_cast<size_t>(after.st_size);
      before = after;
      if (steady || read == kMostReads) break;
    }
    // This is the status taken after the last read, so after a steady round it describes exactly
    // the content returned.
    if (status) *status = before;
    return Found::kFile;
  }

  Locked Lock(const std::string& name, int wait_millis, std::unique_ptr<FileLock>* lock,
              std::string* holder) override {
    struct stat named;
    if (::fstatat(dir_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Locked::kMissing : Locked::kRefused;
    }
    if (Unfit(named, 1 << 20)) return Locked::kRefused;
    Descriptor file(OpenAt(name));
    struct stat opened;
    if (!file || ::fstat(file.get(), &opened) != 0 || opened.st_ino != named.st_ino || Unfit(opened, 1 << 20)) {
      return Locked::kRefused;
    }
    constexpr int kStepMillis = 20;
    // The file is tried before the time is checked: a wait of 0 means one try, and a wait of 50
    // means tries at about 0, 20, 40 and 60 ms.
    for (int waited = 0;; waited += kStepMillis) {
      // A flock lasts as long as the open file does, so on success the descriptor moves into the
      // lock object instead of closing on return.
      if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
        *lock = std::make_unique<DescriptorLock>(std::move(file));
        return Locked::kTaken;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return Locked::kRefused;
      if (waited >= wait_millis) break;
      ::usleep(kStepMillis * 1000);
    }
    // flock is advisory, so the file can be read while another process holds it. At most its first
    // 256 bytes are passed on as the holder, and an empty string if the read fails.
    char buffer[256];
    const ssize_t got = ::pread(file.get(), buffer, sizeof buffer, 0);
    holder->assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    return Locked::kHeld;
  }

  bool PlaceNewFile(const std::string& name, std::string_view content, const FileOwner& owner,
                    std::string* error) override {
    std::string temp;
    Descriptor file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
      temp = TemporaryName(name);
      file = Descriptor(
          ::openat(dir_.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      // Just a name already taken is worth another random one; any other error would come back on
      // each attempt.
      if (!file && errno != EEXIST) break;
    }
    if (!file) {
      *error = "cannot create a new " + name + ": " + Errno();
      return false;
    }
    // The message is put together before the unlinkat, which may change errno.
    auto fail = [&](const std::string& what) {
      *error = what + ": " + Errno();
      ::unlinkat(dir_.get(), temp.c_str(), 0);
      return false;
    };
    if (!WriteAll(file.get(), content) || (owner.Durable && ::fsync(file.get()) != 0)) {
      return fail("cannot write the new " + name);
    }
    // The owner first: a change of owner takes set-ID bits away, and these
    // stay out anyway.
    if (::fchown(file.get(), owner.Uid, owner.Gid) != 0) return fail("cannot give the new " + name + " its owner");
    // Mode 04755 is set as 0755.
    if (::fchmod(file.get(), owner.Mode & 0777) != 0) return fail("cannot give the new " + name + " its mode");
    if (owner.Modified) {
      // The access time is left alone. Dating comes after the content is written, since a write
      // would move the modification time again.
      const struct timespec times[2] = {{0, UTIME_OMIT}, *owner.Modified};
      if (::futimens(file.get(), times) != 0) return fail("cannot date the new " + name);
    }
    struct stat made;
    // Remembers which file was written, for the comparison after the rename.
    if (::fstat(file.get(), &made) != 0) return fail("cannot check the new " + name);
    if (::renameat(dir_.get(), temp.c_str(), dir_.get(), name.c_str()) != 0) {
      return fail("cannot put the new " + name + " in place");
    }
    // Someone who may write the directory could have put something else at
    // the temporary name before the rename; then that is what now stands at
    // `name`, and the copy is not in place.
    struct stat placed;
    // From here on fail is not used: the rename has taken the temporary name away, so there is
    // nothing left to unlink.
    if (::fstatat(dir_.get(), name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 || placed.st_dev != made.st_dev ||
        placed.st_ino != made.st_ino) {
      *error = "the new " + name + " was replaced by another file as it was put in place";
      return false;
    }
    // The rename has already happened, so false here does not mean that the old file is still in
    // place.
    if (owner.Durable && !Sync()) {
      *error = "the new " + name + " may not outlast a power cut: the directory cannot be flushed: " + Errno();
      return false;
    }
    return true;
  }

  // Without AT_REMOVEDIR this refuses directories, and a link is removed itself, not its target.
  bool Remove(const std::string& name) override { return ::unlinkat(dir_.get(), name.c_str(), 0) == 0; }

  bool Sync() override { return ::fsync(dir_.get()) == 0; }

 private:
  // Opened for reading, never through a link, never waiting, never as a
  // controlling terminal.
  int OpenAt(const std::string& name) {
    return ::openat(dir_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }

  // Names are looked up from this descriptor, so the object stays with the same directory even if
  // its path is renamed or replaced.
  Descriptor dir_;
  struct stat status_;
};

}  // namespace

// O_NOFOLLOW covers the last component of the path; links in earlier components are still
// followed.
std::unique_ptr<Directory> OpenPosixDirectory(const std::string& path, std::string* error) {
  Descriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!dir || ::fstat(dir.get(), &st) != 0) {
    *error = path + ": " + (errno == ELOOP ? std::string("is a symbolic link") : Errno());
    return nullptr;
  }
  return std::make_unique<PosixDirectory>(std::move(dir), st);
}

// Makes a rename or a new entry in the directory durable. Unlike OpenPosixDirectory, it accepts a
// path that ends in a link.
bool SyncPosixDirectory(const std::string& path) {
  Descriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir && ::fsync(dir.get()) == 0;
}

}  // namespace platform
