// Test doubles for the Env: a temporary station directory with a fixed date,
// and faults injected into any step of a write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace platform::testing {

// A fresh directory, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Direct access for setting up and checking files, bypassing the Env.
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;  // empty when missing
  bool Exists(std::string_view name) const;
  std::vector<std::string> List() const;  // names in byte order

 private:
  std::string path_;
};

// Sets TZ (and tzset) for its lifetime, then puts back what was there.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_zone_;
  std::string old_zone_;
};

// Seconds since the epoch of a moment given in UTC.
int64_t UtcSeconds(int year, int month, int day, int hour, int minute);

// Where a write fails.
enum class Fault {
  kNone,
  kOpen,        // creating or opening the file for writing is refused
  kShortWrite,  // the write stops half-way and reports failure
  kNoSpace,     // nothing is written: the disk is full
  kSync,        // flushing to disk fails
  kClose,       // closing reports an error
  kRename,      // renaming the finished file into place fails
};

// The real file system under a temporary directory, today fixed, and an
// optional fault injected into writes.
class TestEnv : public EnvWrapper {
 public:
  explicit TestEnv(const TempDir& dir, Date today = Date{2026, 12, 23});
  ~TestEnv() override;

  Date today;
  std::array<int64_t, 3> free_memory{65520, 655360, 8192};
  Fault fault = Fault::kNone;
  // Steps of the fault's kind (opens, writes, flushes, closes or renames)
  // that still go through before it hits; counts down. A table can so fail
  // each step of a write in turn.
  int fault_after = 0;
  // When not empty, only steps on files of this name (case ignored) fail.
  std::string fault_file;
  // Only the one step fails, as in a passing fault; the later ones go through.
  bool fault_once = false;
  int faults_hit = 0;  // steps failed so far
  int sleeps = 0;  // SleepMillis calls, which return at once
  // When not negative, a held lock is waited for this long instead, so
  // that a test of the bounded wait need not sit through the whole bound.
  int lock_wait_millis = -1;
  std::string user_name = "op";
  int64_t boot_seconds = 0;  // the machine's start: unknown unless set

  Date Today() override { return today; }
  int64_t NowSeconds() override;
  int64_t BootSeconds() override { return boot_seconds; }
  void SleepMillis(int) override { ++sleeps; }
  std::array<int64_t, 3> FreeMemory() override { return free_memory; }
  std::unique_ptr<FileLock> LockPrivateFile(const std::string& name, int wait_millis) override {
    return target()->LockPrivateFile(name, lock_wait_millis < 0 ? wait_millis : lock_wait_millis);
  }

  std::string UserName() override { return user_name; }
  std::unique_ptr<ByteFile> OpenBytes(const std::string& name) override;
  std::unique_ptr<ByteFile> OpenPrivateBytes(const std::string& name) override;
  std::unique_ptr<ByteFile> OpenExistingForUpdate(const std::string& name) override;
  std::unique_ptr<WritableFile> NewTempFileBeside(const std::string& name, std::string* temp_path) override;
  bool RenameOver(const std::string& temp_path, const std::string& name) override;
  bool RenamePrivateOver(const std::string& temp_path, const std::string& name) override;
  std::unique_ptr<PrinterJob> OpenPrinter(const std::string& name, const DeviceWait& wait) override;

  // Whether a step of kind `kind` on `name` fails now.
  bool Hits(Fault kind, const std::string& name);

 private:
  std::unique_ptr<Env> posix_;
};

}  // namespace platform::testing
