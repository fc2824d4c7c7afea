// The one door to the operating system. Both programs reach files, locks,
// the clock and free memory only through an Env, so that tests run
// in-process over a temporary directory with a fixed date, and can make any
// step of a write fail.
//
// Names are DOS-style: relative to the Env's directory, matched without
// regard to letter case component by component (an exact match wins, else
// the first case-insensitive match in byte order). A file that does not
// exist yet is created with the name as the program spells it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/directory.h"

namespace platform {

struct Date {
  int year = 1980;
  int month = 1;
  int day = 1;
};

// A file read from its first byte on.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to n bytes; 0 at the end or on an error.
  virtual size_t Read(char* buffer, size_t n) = 0;
};

// A file for reading and writing runs of bytes at a position.
class ByteFile {
 public:
  virtual ~ByteFile() = default;
  virtual int64_t Size() = 0;
  // True only when all n bytes were read.
  virtual bool ReadAt(int64_t offset, char* buffer, size_t n) = 0;
  // True only when all n bytes were written.
  virtual bool WriteAt(int64_t offset, const char* data, size_t n) = 0;
  virtual bool Truncate(int64_t size) = 0;
  virtual bool Sync() = 0;
  // False when the file was opened for reading only.
  virtual bool Writable() const = 0;
};

// A new file being written from its first byte on.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool Append(std::string_view data) = 0;
  virtual bool Sync() = 0;
  virtual bool Close() = 0;
};

// How a printer write waits while the printer takes nothing: the caller's
// keyboard stays alive, and a printer that stays silent is given up.
struct DeviceWait {
  // A printer that takes nothing for this long is not ready.
  int idle_limit_millis = 10'000;
  // Watched for input beside the printer; -1 for none.
  int input_descriptor = -1;
  // Called while waiting, whenever the input descriptor has input and at
  // least every tenth of a second; false gives the printout up.
  std::function<bool()> keep_waiting;
};

// One printout on its way to the printer: opened once, written in runs,
// closed once, so that a spooler reading a pipe takes it as one job.
class PrinterJob {
 public:
  virtual ~PrinterJob() = default;
  // True when the printer took all of `data`. False when it failed, was
  // not ready or the wait was given up; what it did not take is lost.
  virtual bool Write(std::string_view data) = 0;
  // Ends the printout; false when that failed.
  virtual bool Close() = 0;
};

// What a file was when it was opened: its length, its inode and its last
// modification, as the system's clock and as a local date.
struct FileStamp {
  int64_t size = 0;
  uint64_t inode = 0;
  int64_t modified_seconds = 0;  // since the epoch
  int32_t modified_nanos = 0;
  Date modified;  // local time, of modified_seconds
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.size == b.size && a.inode == b.inode && a.modified_seconds == b.modified_seconds &&
           a.modified_nanos == b.modified_nanos;
  }
};

// A regular file opened for reading only. It reads the file it opened: a
// new file renamed over the name meanwhile changes nothing here.
class ReadOnlyFile {
 public:
  virtual ~ReadOnlyFile() = default;
  virtual const FileStamp& Stamp() const = 0;
  // True only when all n bytes were read.
  virtual bool ReadAt(int64_t offset, char* buffer, size_t n) = 0;
};

// Held while alive; released by destruction.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// The write turn on a shared file, held while alive; the kernel lets go of
// it when the holder ends, also when it is killed.
class TurnLock : public FileLock {
 public:
  // The file locked still stands at its name, its only one: nobody removed,
  // replaced or linked it since the turn was taken.
  virtual bool StillNamed() = 0;
};

// What a try for a turn found.
struct TurnTry {
  std::unique_ptr<TurnLock> lock;  // set while this run holds the turn
  bool held_elsewhere = false;     // another holds it now
  std::string holder;              // what the last holder recorded in it
  std::string refused;             // why the lock file is none to trust
};

// Why an open failed: nothing stands at the name, or `reason` says what
// else (the system's words, or "not a regular file").
struct OpenError {
  bool missing = false;
  std::string reason;
};

// The reason of an open refused for what stands at the name.
inline constexpr char kNotRegular[] = "not a regular file";

class Env {
 public:
  virtual ~Env() = default;

  // The path a DOS-style name stands for: an existing file found without
  // regard to case, or the name as spelled where nothing matches.
  virtual std::string Resolve(const std::string& name) = 0;

  // Where `name` is a symbolic link, the file its links finally point to
  // (also one that does not exist yet); else the file itself, as Resolve
  // finds it. An absolute path, which every call here takes as a name.
  virtual std::string FollowLinks(const std::string& name) = 0;

  // nullptr when the file cannot be opened (callers read it as empty).
  virtual std::unique_ptr<SequentialFile> OpenForReading(const std::string& name) = 0;

  // Byte access. Creates a missing file empty; opens an existing file that
  // this user may not write for reading only; nullptr when neither works.
  virtual std::unique_ptr<ByteFile> OpenBytes(const std::string& name) = 0;
  // Byte access for reading only, to a file that someone else keeps: never
  // waits (a lease, a named pipe or a device fails at once) and takes
  // regular files only. A missing file is created empty, but never where a
  // symbolic link points. nullptr, with `error` filled in, when it cannot be
  // opened; `error->missing` when nothing is there and nothing could be
  // made, which reads as an empty file.
  virtual std::unique_ptr<ByteFile> OpenBytesForReading(const std::string& name, OpenError* error) = 0;

  // The files of the board side that hold other stations' mail and choices
  // are this user's alone: created with mode 0600, and an existing one of
  // this user's own made 0600 on the open file (never by name). Regular
  // files only, and no open waits. Byte access for appending; nullptr when
  // the file cannot be opened for writing.
  virtual std::unique_ptr<ByteFile> OpenPrivateBytes(const std::string& name) = 0;
  // The same for reading; nullptr, with `error` filled in, when the file is
  // missing or cannot be read. Given `loose_mode`, a look that changes
  // nothing (a dry run's): the mode stays as it is, and is put there when
  // it is one that the open would have made 0600 (else 0).
  virtual std::unique_ptr<SequentialFile> OpenPrivateForReading(const std::string& name, OpenError* error,
                                                                uint32_t* loose_mode) = 0;

  // Opens an existing regular file for reading only, never waiting: a
  // lease, a named pipe or a device gives nullptr at once, as does a
  // missing file. Nothing is created. `error`, when given, says why.
  virtual std::unique_ptr<ReadOnlyFile> OpenReadOnly(const std::string& name, OpenError* error = nullptr) = 0;

  // Opens for reading and writing without creating; nullptr when missing or
  // not writable.
  virtual std::unique_ptr<ByteFile> OpenExistingForUpdate(const std::string& name) = 0;

  // Any existing file that is not a directory counts, whatever its mode.
  virtual bool FileExists(const std::string& name) = 0;
  virtual bool MayWrite(const std::string& name) = 0;

  // Last modification, in local time; nothing when the file cannot be read.
  virtual std::optional<Date> ModificationDate(const std::string& name) = 0;
  virtual std::optional<int64_t> ModificationTime(const std::string& name) = 0;

  // Creates a new, empty file of mode 0600 beside `name` (in the same
  // directory) for a replacement that is renamed over `name` when complete. Where `name` is
  // a symbolic link, both work on the file the link finally points to, so
  // that the link stays and keeps pointing at the new content. The new file
  // is made only where no name stands (a link included) and takes the mode,
  // group and (where allowed) owner of the file it is to replace, set on
  // the open file itself, never by name.
  virtual std::unique_ptr<WritableFile> NewTempFileBeside(const std::string& name,
                                                          std::string* temp_path) = 0;
  // Renames a path from NewTempFileBeside over `name`, then syncs the
  // directory, so that the new content is what a power cut leaves.
  virtual bool RenameOver(const std::string& temp_path, const std::string& name) = 0;
  // The same for a private file: the new one stays 0600, whatever the old
  // one allowed.
  virtual bool RenamePrivateOver(const std::string& temp_path, const std::string& name) = 0;
  virtual bool RemovePath(const std::string& path) = 0;
  virtual bool RemoveFile(const std::string& name) = 0;
  // Flushes to the disk the entries of the directory that holds `name`
  // (the file its links finally point to): a file created or removed
  // there is then, or stays, gone after a power cut. RenameOver and
  // RenamePrivateOver do it themselves.
  virtual bool SyncDirectoryOf(const std::string& name) = 0;

  // Creates `name` only when no file of that name exists (O_CREAT|O_EXCL).
  virtual bool CreateExclusive(const std::string& name) = 0;

  // An advisory lock (flock) on `name`, a file that nobody else can open,
  // so that nobody else can hold it (anyone who can open a file can lock
  // it for ever): created with mode 0600 and never through a symbolic link;
  // a file of another owner, or one that is not a regular file, is refused
  // (nullptr at once). Waits up to `wait_millis` while another run holds
  // it; nullptr when it is still held then.
  virtual std::unique_ptr<FileLock> LockPrivateFile(const std::string& name, int wait_millis) = 0;

  // A turn (flock) on the lock file `name`, taken without waiting. Only a
  // lock file that nobody but the owner of its directory can make counts,
  // and only the owner and group of that directory may open it: a regular
  // file of one link, of the directory's owner and group, with no access
  // for others; anything else is refused, never followed. A missing one is
  // made (0660, the directory's group) by the directory's owner alone. Once
  // locked, the name must still name the file locked (tried again when it
  // was replaced meanwhile). Held, `record` replaces what the file held, for
  // the next one to read (an empty one leaves it as it is); held elsewhere,
  // that record is read (a few hundred bytes at most).
  virtual TurnTry TryTurnLock(const std::string& name, std::string_view record) = 0;

  // Opens the directory `path` (absolute, or relative to the Env's
  // directory, taken as spelled) for careful work on the files in it, as
  // root does in directories that others may write (platform/directory.h).
  // Never through a symbolic link. nullptr, with `error` set, when it fails.
  virtual std::unique_ptr<Directory> OpenDirectory(const std::string& path, std::string* error) = 0;
  // Makes the directory `path` (taken as OpenDirectory takes it), its
  // entry flushed to the disk. True when made; false with `error` empty
  // when a name stands there already, set when it could not be made.
  virtual bool MakeDirectory(const std::string& path, mode_t mode, std::string* error) = 0;

  // The name of the user the program runs as (its number where it has none).
  virtual std::string UserName() = 0;

  // Starts a printout on `name`: a plain file (created when missing, the
  // printout appended), a printer's character device or a spooler's named
  // pipe. A pipe that nobody reads yet is waited for as a printer that is
  // not ready. nullptr when there is no such printer or it never got ready.
  virtual std::unique_ptr<PrinterJob> OpenPrinter(const std::string& name, const DeviceWait& wait) = 0;

  virtual Date Today() = 0;
  virtual int64_t NowSeconds() = 0;  // wall clock, seconds since the epoch
  // When the machine last started, on the same clock; 0 where unknown. A
  // lock file last changed before then is held by nobody: a power cut or a
  // crash left it.
  virtual int64_t BootSeconds() = 0;
  virtual void SleepMillis(int milliseconds) = 0;

  // The three free-memory figures, in bytes: free stack, largest block that
  // can be allocated, free text area.
  virtual std::array<int64_t, 3> FreeMemory() = 0;
};

// The real operating system, with names relative to `directory`. The
// clock, seconds since the epoch, is the system's unless one is given (a
// test's fixed moment; the local date is still the system's conversion).
std::unique_ptr<Env> NewPosixEnv(const std::string& directory = ".", std::function<int64_t()> clock = {});

// Forwards every call; a test double overrides only what it needs.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::string Resolve(const std::string& n) override { return target_->Resolve(n); }
  std::string FollowLinks(const std::string& n) override { return target_->FollowLinks(n); }
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& n) override { return target_->OpenForReading(n); }
  std::unique_ptr<ByteFile> OpenBytes(const std::string& n) override { return target_->OpenBytes(n); }
  std::unique_ptr<ByteFile> OpenBytesForReading(const std::string& n, OpenError* e) override {
    return target_->OpenBytesForReading(n, e);
  }
  std::unique_ptr<ByteFile> OpenPrivateBytes(const std::string& n) override { return target_->OpenPrivateBytes(n); }
  std::unique_ptr<SequentialFile> OpenPrivateForReading(const std::string& n, OpenError* e, uint32_t* m) override {
    return target_->OpenPrivateForReading(n, e, m);
  }
  std::unique_ptr<ReadOnlyFile> OpenReadOnly(const std::string& n, OpenError* e = nullptr) override {
    return target_->OpenReadOnly(n, e);
  }
  std::unique_ptr<ByteFile> OpenExistingForUpdate(const std::string& n) override {
    return target_->OpenExistingForUpdate(n);
  }
  bool FileExists(const std::string& n) override { return target_->FileExists(n); }
  bool MayWrite(const std::string& n) override { return target_->MayWrite(n); }
  std::optional<Date> ModificationDate(const std::string& n) override { return target_->ModificationDate(n); }
  std::optional<int64_t> ModificationTime(const std::string& n) override { return target_->ModificationTime(n); }
  std::unique_ptr<WritableFile> NewTempFileBeside(const std::string& n, std::string* t) override {
    return target_->NewTempFileBeside(n, t);
  }
  bool RenameOver(const std::string& t, const std::string& n) override { return target_->RenameOver(t, n); }
  bool RenamePrivateOver(const std::string& t, const std::string& n) override {
    return target_->RenamePrivateOver(t, n);
  }
  bool RemovePath(const std::string& p) override { return target_->RemovePath(p); }
  bool RemoveFile(const std::string& n) override { return target_->RemoveFile(n); }
  bool SyncDirectoryOf(const std::string& n) override { return target_->SyncDirectoryOf(n); }
  bool CreateExclusive(const std::string& n) override { return target_->CreateExclusive(n); }
  std::unique_ptr<FileLock> LockPrivateFile(const std::string& n, int wait) override {
    return target_->LockPrivateFile(n, wait);
  }
  TurnTry TryTurnLock(const std::string& n, std::string_view r) override { return target_->TryTurnLock(n, r); }
  std::unique_ptr<Directory> OpenDirectory(const std::string& p, std::string* e) override {
    return target_->OpenDirectory(p, e);
  }
  bool MakeDirectory(const std::string& p, mode_t m, std::string* e) override {
    return target_->MakeDirectory(p, m, e);
  }
  std::string UserName() override { return target_->UserName(); }
  std::unique_ptr<PrinterJob> OpenPrinter(const std::string& n, const DeviceWait& w) override {
    return target_->OpenPrinter(n, w);
  }
  Date Today() override { return target_->Today(); }
  int64_t NowSeconds() override { return target_->NowSeconds(); }
  int64_t BootSeconds() override { return target_->BootSeconds(); }
  void SleepMillis(int ms) override { target_->SleepMillis(ms); }
  std::array<int64_t, 3> FreeMemory() override { return target_->FreeMemory(); }

 protected:
  void SetTarget(Env* target) { target_ = target; }

 private:
  Env* target_;
};

}  // namespace platform
