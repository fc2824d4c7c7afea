// A power cut as the disk sees one, for the files under one directory:
// what was synced stays; what was written but not synced may be lost, in
// part or whole; a directory entry made, renamed or removed may be lost
// unless its directory was synced after it. The program runs on the real
// files; the Env keeps, beside them, what the disk is sure to hold, and
// cuts the power after a given number of steps (each write, truncation,
// sync, creation, rename and removal is one): from then on every step
// fails, as on a machine that is going down. Images() then tells what the
// disk may hold after the "reboot".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace platform::testing {

// The regular files of a directory tree, by path relative to its root.
using DiskImage = std::map<std::string, std::string>;

class PowerCutEnv : public EnvWrapper {
 public:
  // Watches the files under `root`, which is taken as synced as it stands.
  PowerCutEnv(Env* target, const std::string& root);
  ~PowerCutEnv() override;

  // The power goes after this many steps; -1: never.
  int cut_after = -1;
  int steps() const { return steps_; }
  bool cut() const { return image_.has_value(); }

  // What the disk may hold after the cut (or now, when there was none):
  // every mix of entries kept or lost with data kept, lost or half lost.
  std::vector<DiskImage> Images() const;

  // Puts `image` in place of every regular file under `root`.
  static void Restore(const std::string& root, const DiskImage& image);
  // The regular files under `root` as they stand.
  static DiskImage Read(const std::string& root);

  std::unique_ptr<ByteFile> OpenBytes(const std::string& name) override;
  std::unique_ptr<ByteFile> OpenBytesForReading(const std::string& name, OpenError* error) override;
  std::unique_ptr<ByteFile> OpenPrivateBytes(const std::string& name) override;
  std::unique_ptr<ByteFile> OpenExistingForUpdate(const std::string& name) override;
  std::unique_ptr<WritableFile> NewTempFileBeside(const std::string& name, std::string* temp_path) override;
  bool RenameOver(const std::string& temp_path, const std::string& name) override;
  bool RenamePrivateOver(const std::string& temp_path, const std::string& name) override;
  bool RemovePath(const std::string& path) override;
  bool RemoveFile(const std::string& name) override;
  bool SyncDirectoryOf(const std::string& name) override;
  bool CreateExclusive(const std::string& name) override;
  std::unique_ptr<FileLock> LockPrivateFile(const std::string& name, int wait_millis) override;
  TurnTry TryTurnLock(const std::string& name, std::string_view record) override;
  std::unique_ptr<Directory> OpenDirectory(const std::string& path, std::string* error) override;
  bool MakeDirectory(const std::string& path, mode_t mode, std::string* error) override;

  // The model, for the file doubles.
  struct Disk;
  // Counts one step; false once the power is gone (the step must fail).
  bool Step();
  // The file `inode` was synced: `content` is what stays.
  void SyncedContent(uint64_t inode, const std::string& content);
  // The entries of directory `dir` were synced.
  void DirectorySynced(const std::string& dir);
  // Before `path` loses its name (removed, or renamed over): its content
  // stays known for the cut.
  void Forgetting(const std::string& path);

 private:
  std::string PathOf(const std::string& name);
  bool Renamed(const std::string& name, const std::function<bool()>& rename);
  void TakeImage();

  std::string root_;
  int steps_ = 0;
  std::unique_ptr<Disk> disk_;
  std::optional<std::vector<DiskImage>> image_;
};

}  // namespace platform::testing
