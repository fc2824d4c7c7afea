/*
 * Runs the environment against real files in a scratch directory while a test decides which step
 * breaks. The opening overrides of TestEnv ask Hits first, then forward to the POSIX environment
 * and wrap what it returns, so that later writes, flushes and closes come back to Hits as well.
 * The wrappers hold the TestEnv by reference and share its fault settings, so it has to outlive
 * the files and jobs it hands out.
 */
#include "platform/testing/test_env.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace platform::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qsltest.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
  // null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // Both calls report through an error code, because an exception leaving a destructor would end
  // the program. Owner rights are added first, since entries of a directory that a test made
  // read-only could not be removed.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempDir::Exists(std::string_view name) const { return ::access(File(name).c_str(), F_OK) == 0; }

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator gives names in no specified order; sorting lets a test compare the
  // whole list.
  std::sort(names.begin(), names.end());
  return names;
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  const char* old = std::getenv("TZ");
  // An unset TZ and an empty one are different settings, so the flag records which it was. The
  // value is copied before setenv, which may invalidate the pointer from getenv.
  had_zone_ = old != nullptr;
  if (old) old_zone_ = old;
  ::setenv("TZ", zone, 1);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_zone_) {
    ::setenv("TZ", old_zone_.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

int64_t UtcSeconds(int year, int month, int day, int hour, int minute) {
  // struct tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
  // timegm ignores TZ, which keeps the result the same inside a ScopedTimeZone.
  struct tm utc {};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  return static_cast<int64_t>(::timegm(&utc));
}

namespace {

// One write of `data` through `write`, as a step that may fail: with
// nothing written (a full disk) or with half of it.
template <typename Write>
bool FaultyWrite(TestEnv& env, const std::string& name, std::string_view data, Write write) {
  if (env.Hits(Fault::kNoSpace, name)) return false;
  if (env.Hits(Fault::kShortWrite, name)) {
    // Half is rounded down: of 5 bytes 2 are written, of a single byte none. The result is
    // dropped, as the step fails either way.
    write(data.substr(0, data.size() / 2));
    return false;
  }
  return write(data);
}

// A close that went through (`closed`) may still be reported as failed.
bool FaultyClose(TestEnv& env, const std::string& name, bool closed) {
  // The caller has already run the real close to get `closed`, so the file is released even when a
  // failure is reported.
  return env.Hits(Fault::kClose, name) ? false : closed;
}

// Only writes and flushes can fail here; size, reads and truncation go straight to the real file.
// A flush that is hit never reaches it.
class FaultyByteFile : public ByteFile {
 public:
  FaultyByteFile(std::unique_ptr<ByteFile> file, TestEnv& env, std::string name)
      : file_(std::move(file)), env_(env), name_(std::move(name)) {}
  int64_t Size() override { return file_->Size(); }
  bool ReadAt(int64_t offset, char* buffer, size_t n) override { return file_->ReadAt(offset, buffer, n); }
  bool WriteAt(int64_t offset, const char* data, size_t n) override {
    return FaultyWrite(env_, name_, std::string_view(data, n),
                       [&](std::string_view part) { return file_->WriteAt(offset, part.data(), part.size()); });
  }
  bool Truncate(int64_t size) override { return file_->Truncate(size); }
  bool Sync() override { return env_.Hits(Fault::kSync, name_) ? false : file_->Sync(); }
  bool Writable() const override { return file_->Writable(); }

 private:
  std::unique_ptr<ByteFile> file_;
  TestEnv& env_;
  std::string name_;
};

class FaultyWritableFile : public WritableFile {
 public:
  FaultyWritableFile(std::unique_ptr<WritableFile> file, TestEnv& env, std::string name)
      : file_(std::move(file)), env_(env), name_(std::move(name)) {}
  bool Append(std::string_view data) override {
    return FaultyWrite(env_, name_, data, [&](std::string_view part) { return file_->Append(part); });
  }
  bool Sync() override { return env_.Hits(Fault::kSync, name_) ? false : file_->Sync(); }
  bool Close() override { return FaultyClose(env_, name_, file_->Close()); }

 private:
  std::unique_ptr<WritableFile> file_;
  TestEnv& env_;
  std::string name_;
};

class FaultyPrinterJob : public PrinterJob {
 public:
  FaultyPrinterJob(std::unique_ptr<PrinterJob> job, TestEnv& env, std::string name)
      : job_(std::move(job)), env_(env), name_(std::move(name)) {}
  bool Write(std::string_view data) override {
    return FaultyWrite(env_, name_, data, [&](std::string_view part) { return job_->Write(part); });
  }
  bool Close() override { return FaultyClose(env_, name_, job_->Close()); }

 private:
  std::unique_ptr<PrinterJob> job_;
  TestEnv& env_;
  std::string name_;
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal would read past a shorter `b`.
  // The casts keep bytes above 127 from reaching tolower as negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The base is built before posix_, so it starts without a target and gets one in the body, once
// the member exists.
TestEnv::TestEnv(const TempDir& dir, Date today) : EnvWrapper(nullptr), today(today), posix_(NewPosixEnv(dir.path())) {
  SetTarget(posix_.get());
}

TestEnv::~TestEnv() = default;

// Noon local time on `today`, under whatever TZ is in force at the call. The -1 leaves it to
// mktime to find out whether summer time applies.
int64_t TestEnv::NowSeconds() {
  struct tm local {};
  local.tm_year = today.year - 1900;
  local.tm_mon = today.month - 1;
  local.tm_mday = today.day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return static_cast<int64_t>(::mktime(&local));
}

// Asking changes the state, so each step must ask just once per kind. Only steps that match both
// kind and file count down: with fault_after at 2, two pass and the third fails. The count then
// stays at 0, so later matching steps fail too, unless fault_once clears the fault.
bool TestEnv::Hits(Fault kind, const std::string& name) {
  if (fault != kind || (!fault_file.empty() && !SameIgnoringCase(name, fault_file))) return false;
  if (fault_after > 0) {
    --fault_after;
    return false;
  }
  ++faults_hit;
  if (fault_once) fault = Fault::kNone;
  return true;
}

std::unique_ptr<ByteFile> TestEnv::OpenBytes(const std::string& name) {
  // Asked before the real open, so an attempt counts as a step even if the file turns out not to
  // open.
  if (Hits(Fault::kOpen, name)) return nullptr;
  auto file = target()->OpenBytes(name);
  return file ? std::make_unique<FaultyByteFile>(std::move(file), *this, name) : nullptr;
}

std::unique_ptr<ByteFile> TestEnv::OpenPrivateBytes(const std::string& name) {
  if (Hits(Fault::kOpen, name)) return nullptr;
  auto file = target()->OpenPrivateBytes(name);
  return file ? std::make_unique<FaultyByteFile>(std::move(file), *this, name) : nullptr;
}

std::unique_ptr<ByteFile> TestEnv::OpenExistingForUpdate(const std::string& name) {
  if (Hits(Fault::kOpen, name)) return nullptr;
  auto file = target()->OpenExistingForUpdate(name);
  return file ? std::make_unique<FaultyByteFile>(std::move(file), *this, name) : nullptr;
}

std::unique_ptr<WritableFile> TestEnv::NewTempFileBeside(const std::string& name, std::string* temp_path) {
  // Faults are matched against the final name, not the temporary path, here and in the wrapper's
  // later writes, flushes and close.
  if (Hits(Fault::kOpen, name)) return nullptr;
  auto file = target()->NewTempFileBeside(name, temp_path);
  return file ? std::make_unique<FaultyWritableFile>(std::move(file), *this, name) : nullptr;
}

bool TestEnv::RenameOver(const std::string& temp_path, const std::string& name) {
  // A hit returns before the real rename, so the temporary file and any old file under `name` stay
  // as they were.
  if (Hits(Fault::kRename, name)) return false;
  return target()->RenameOver(temp_path, name);
}

bool TestEnv::RenamePrivateOver(const std::string& temp_path, const std::string& name) {
  if (Hits(Fault::kRename, name)) return false;
  return target()->RenamePrivateOver(temp_path, name);
}

std::unique_ptr<PrinterJob> TestEnv::OpenPrinter(const std::string& name, const DeviceWait& wait) {
  if (Hits(Fault::kOpen, name)) return nullptr;
  auto job = target()->OpenPrinter(name, wait);
  return job ? std::make_unique<FaultyPrinterJob>(std::move(job), *this, name) : nullptr;
}

}  // namespace platform::testing
