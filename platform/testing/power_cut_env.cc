/*
 * Passes file operations on to a target Env while keeping a second record of what would outlast a
 * power loss: synced content by inode and synced names by path. The file and directory wrappers it
 * hands out refer back to the Env, so their changes go through the same step counter and it must
 * outlive them. A step is asked for before the real operation, and the record is updated only
 * after a sync has succeeded. At the chosen step the record and the live tree are combined into a
 * fixed list of possible disks, and later steps are refused.
 */
#include "platform/testing/power_cut_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/descriptor.h"
#include "platform/directory.h"

namespace platform::testing {

namespace {

// lstat does not follow a symbolic link, so links, directories and missing paths all give no inode
// and stay out of the model.
std::optional<uint64_t> InodeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_ino);
}

std::string ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Reads by offset from 0, so the descriptor's own position does not matter. This works on a file
// whose last name is gone; a read error ends the content just as the end of the file does.
std::string ReadDescriptor(int fd) {
  std::string content;
  char buffer[1 << 14];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) return content;
    content.append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

// Every regular file under `root` by its absolute path, with its inode.
std::map<std::string, uint64_t> LiveNames(const std::string& root) {
  std::map<std::string, uint64_t> names;
  // With the error code, a root that cannot be opened gives an empty map instead of an exception.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
    if (std::optional<uint64_t> inode = InodeOf(entry.path().string())) names[entry.path().string()] = *inode;
  }
  return names;
}

std::string ParentOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Paths are compared as plain strings throughout, so each must first be made absolute with its
// links resolved. A path spelled another way would miss its entry in the maps.
std::string Normal(const std::string& path) {
  return std::filesystem::weakly_canonical(std::filesystem::absolute(path)).string();
}

}  // namespace

// Names lead to content through the inode, so synced content follows a file through a rename. An
// inode in durable_names may be absent from durable_data: its entry was synced but its bytes never
// were.
struct PowerCutEnv::Disk {
  std::map<uint64_t, std::string> durable_data;   // what each file's last sync left
  std::map<std::string, uint64_t> durable_names;  // the entries as their directory's last sync left them
  // Files that lost their last name, held open so that their inode is not
  // given to a new file while an old entry may still come back to them.
  std::map<uint64_t, Descriptor> forgotten;
};

namespace {

class CutByteFile : public ByteFile {
 public:
  CutByteFile(PowerCutEnv& env, std::unique_ptr<ByteFile> file, std::optional<uint64_t> inode)
      : env_(env), file_(std::move(file)), inode_(inode) {}
  int64_t Size() override { return file_->Size(); }
  bool ReadAt(int64_t offset, char* buffer, size_t n) override { return file_->ReadAt(offset, buffer, n); }
  bool WriteAt(int64_t offset, const char* data, size_t n) override {
    return env_.Step() && file_->WriteAt(offset, data, n);
  }
  bool Truncate(int64_t size) override { return env_.Step() && file_->Truncate(size); }
  bool Sync() override {
    if (!env_.Step() || !file_->Sync()) return false;
    if (inode_) {
      // The writes are not recorded one by one, so the whole file is read back to learn what this
      // sync made durable.
      std::string content(static_cast<size_t>(file_->Size()), '\0');
      file_->ReadAt(0, content.data(), content.size());
      env_.SyncedContent(*inode_, content);
    }
    return true;
  }
  bool Writable() const override { return file_->Writable(); }

 private:
  PowerCutEnv& env_;
  std::unique_ptr<ByteFile> file_;
  std::optional<uint64_t> inode_;
};

class CutWritableFile : public WritableFile {
 public:
  CutWritableFile(PowerCutEnv& env, std::unique_ptr<WritableFile> file, std::optional<uint64_t> inode)
      : env_(env), file_(std::move(file)), inode_(inode) {}
  bool Append(std::string_view data) override {
    if (!env_.Step() || !file_->Append(data)) return false;
    // Only bytes the file accepted are added, so that Sync can record the whole content without
    // reading the file back.
    content_ += data;
    return true;
  }
  bool Sync() override {
    if (!env_.Step() || !file_->Sync()) return false;
    if (inode_) env_.SyncedContent(*inode_, content_);
    return true;
  }
  // Closing takes no step and records nothing: bytes appended since the last Sync can still be
  // lost.
  bool Close() override { return file_->Close(); }

 private:
  PowerCutEnv& env_;
  std::unique_ptr<WritableFile> file_;
  std::optional<uint64_t> inode_;
  std::string content_;
};

class CutDirectory : public Directory {
 public:
  CutDirectory(PowerCutEnv& env, std::unique_ptr<Directory> dir, std::string path)
      : env_(env), dir_(std::move(dir)), path_(std::move(path)) {}
  const struct stat& Status() const override { return dir_->Status(); }
  bool SetMode(mode_t mode) override { return env_.Step() && dir_->SetMode(mode); }
  std::vector<std::string> Names() override { return dir_->Names(); }
  Found ReadRegularFile(const std::string& name, size_t max_bytes, std::string* content, std::string* error,
                        struct stat* status) override {
    return dir_->ReadRegularFile(name, max_bytes, content, error, status);
  }
  std::optional<struct stat> PlainFileStatus(const std::string& name) override { return dir_->PlainFileStatus(name); }
  std::optional<struct stat> EntryStatus(const std::string& name) override { return dir_->EntryStatus(name); }
  Locked Lock(const std::string& name, int wait_millis, std::unique_ptr<FileLock>* lock,
              std::string* holder) override {
    return dir_->Lock(name, wait_millis, lock, holder);
  }
  // One step writes, syncs and renames the new file; the directory's sync
  // is the next.
  bool PlaceNewFile(const std::string& name, std::string_view content, const FileOwner& owner,
                    std::string* error) override {
    const std::string path = path_ + "/" + name;
    // Must come before the placing, which may take the name from an older file that the cut can
    // still bring back.
    env_.Forgetting(path);
    if (!env_.Step()) return Failed(error);
    if (!dir_->PlaceNewFile(name, content, owner, error)) return false;
    // Without Durable neither the content nor the name is recorded, so a cut may lose both.
    if (!owner.Durable) return true;
    if (std::optional<uint64_t> inode = InodeOf(path)) env_.SyncedContent(*inode, std::string(content));
    // A cut here reports failure although the new file is already in place; the images then cover
    // both the old entry and the new one.
    if (!env_.Step()) return Failed(error);
    env_.DirectorySynced(path_);
    return true;
  }
  bool Remove(const std::string& name) override {
    env_.Forgetting(path_ + "/" + name);
    return env_.Step() && dir_->Remove(name);
  }
  bool Sync() override {
    if (!env_.Step() || !dir_->Sync()) return false;
    env_.DirectorySynced(path_);
    return true;
  }

 private:
  static bool Failed(std::string* error) {
    *error = "the power is gone";
    return false;
  }

  PowerCutEnv& env_;
  std::unique_ptr<Directory> dir_;
  std::string path_;
};

}  // namespace

PowerCutEnv::PowerCutEnv(Env* target, const std::string& root)
    : EnvWrapper(target), root_(Normal(root)), disk_(std::make_unique<Disk>()) {
  for (const auto& [path, inode] : LiveNames(root_)) {
    disk_->durable_names[path] = inode;
    disk_->durable_data[inode] = ReadPath(path);
  }
}

// Defined here because destroying the unique_ptr needs the complete Disk type.
PowerCutEnv::~PowerCutEnv() = default;

// With cut_after at 2, two steps succeed; the third takes the image and fails, leaving steps_ at
// 2. The image is taken before the refused operation runs, so the live tree holds just what
// earlier steps did. The test is for equality, so a cut_after already passed does not cut.
bool PowerCutEnv::Step() {
  if (image_) return false;
  if (cut_after >= 0 && steps_ == cut_after) {
    TakeImage();
    return false;
  }
  ++steps_;
  return true;
}

void PowerCutEnv::SyncedContent(uint64_t inode, const std::string& content) { disk_->durable_data[inode] = content; }

void PowerCutEnv::DirectorySynced(const std::string& dir) {
  const std::string parent = Normal(dir);
  // Dropping the directory's old entries first is what makes removals durable. Only direct
  // children are touched: syncing a drops a removed a/x but leaves a/b/y as it was.
  std::erase_if(disk_->durable_names, [&](const auto& entry) { return ParentOf(entry.first) == parent; });
  for (const auto& [path, inode] : LiveNames(parent)) {
    if (ParentOf(path) == parent) disk_->durable_names[path] = inode;
  }
}

void PowerCutEnv::Forgetting(const std::string& path) {
  std::optional<uint64_t> inode = InodeOf(path);
  if (!inode || disk_->forgotten.contains(*inode)) return;
  // The open descriptor keeps both the bytes and the inode number in use after the last name goes.
  // It has to be opened while the path still leads to the file.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd) disk_->forgotten.emplace(*inode, std::move(fd));
}

std::string PowerCutEnv::PathOf(const std::string& name) { return Normal(target()->FollowLinks(name)); }

void PowerCutEnv::TakeImage() {
  const std::map<std::string, uint64_t> live = LiveNames(root_);
  // The content as last written: from a live name if the inode has one, else from the held
  // descriptor, else empty.
  auto live_data = [&](uint64_t inode) {
    for (const auto& [path, at] : live) {
      if (at == inode) return ReadPath(path);
    }
    auto forgotten = disk_->forgotten.find(inode);
    return forgotten == disk_->forgotten.end() ? std::string() : ReadDescriptor(forgotten->second.get());
  };
  // A file that was never synced counts as empty here.
  auto lost_data = [&](uint64_t inode) {
    auto synced = disk_->durable_data.find(inode);
    return synced == disk_->durable_data.end() ? std::string() : synced->second;
  };
  std::set<DiskImage> images;
  const std::map<std::string, uint64_t>* const both[] = {&disk_->durable_names, &live};
  // Two sets of names times three states of data give at most six images, and the set drops equal
  // ones. Within one image the same choice applies to every file.
  for (const std::map<std::string, uint64_t>* names : both) {
    for (int data = 0; data < 3; ++data) {
      DiskImage image;
      for (const auto& [path, inode] : *names) {
        const std::string kept = live_data(inode), lost = lost_data(inode);
        std::string content = data == 0 ? lost : kept;
        if (data == 2) {
          // Half of an unsynced tail survives: with "ab" synced and "abcdef" written, two of the
          // four new bytes stay, giving "abcd". If the written content does not begin with the
          // synced content, as after an overwrite or a truncation, the synced content is used.
          content = kept.starts_with(lost) ? lost + kept.substr(lost.size(), (kept.size() - lost.size()) / 2) : lost;
        }
        // Cuts off the root and its slash: with root /t/r, /t/r/a/b becomes a/b.
        image[path.substr(root_.size() + 1)] = content;
      }
      images.insert(image);
    }
  }
  image_ = std::vector<DiskImage>(images.begin(), images.end());
}

std::vector<DiskImage> PowerCutEnv::Images() const {
  // Without a cut the only image is the live tree, with nothing taken as lost.
  if (image_) return *image_;
  return {Read(root_)};
}

DiskImage PowerCutEnv::Read(const std::string& root) {
  DiskImage image;
  const std::string base = Normal(root);
  for (const auto& [path, inode] : LiveNames(base)) image[path.substr(base.size() + 1)] = ReadPath(path);
  return image;
}

void PowerCutEnv::Restore(const std::string& root, const DiskImage& image) {
  const std::string base = Normal(root);
  // Only regular files are removed. Directories stay and none are made, so those named in the
  // image must already exist.
  for (const auto& [path, inode] : LiveNames(base)) ::unlink(path.c_str());
  for (const auto& [name, content] : image) {
    std::ofstream out(base + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
}

std::unique_ptr<ByteFile> PowerCutEnv::OpenBytes(const std::string& name) {
  if (!Step()) return nullptr;
  auto file = target()->OpenBytes(name);
  // The inode is looked up after the open, so that a file the open has just created is found too.
  return file ? std::make_unique<CutByteFile>(*this, std::move(file), InodeOf(PathOf(name))) : nullptr;
}

std::unique_ptr<ByteFile> PowerCutEnv::OpenBytesForReading(const std::string& name, OpenError* error) {
  if (!Step()) {
    *error = OpenError{false, "the power is gone"};
    return nullptr;
  }
  // Returned without a wrapper: opening counts as a step, but later calls on this file do not.
  return target()->OpenBytesForReading(name, error);
}

std::unique_ptr<ByteFile> PowerCutEnv::OpenPrivateBytes(const std::string& name) {
  if (!Step()) return nullptr;
  auto file = target()->OpenPrivateBytes(name);
  return file ? std::make_unique<CutByteFile>(*this, std::move(file), InodeOf(PathOf(name))) : nullptr;
}

std::unique_ptr<ByteFile> PowerCutEnv::OpenExistingForUpdate(const std::string& name) {
  if (!Step()) return nullptr;
  auto file = target()->OpenExistingForUpdate(name);
  return file ? std::make_unique<CutByteFile>(*this, std::move(file), InodeOf(PathOf(name))) : nullptr;
}

std::unique_ptr<WritableFile> PowerCutEnv::NewTempFileBeside(const std::string& name, std::string* temp_path) {
  if (!Step()) return nullptr;
  auto file = target()->NewTempFileBeside(name, temp_path);
  return file ? std::make_unique<CutWritableFile>(*this, std::move(file), InodeOf(*temp_path)) : nullptr;
}

// The rename is one step and the directory's sync, which the real Env
// makes within the same call, the next.
bool PowerCutEnv::Renamed(const std::string& name, const std::function<bool()>& rename) {
  // The second Step stands between the rename and its directory sync. If the cut falls there, the
  // call fails with the new file live, while the durable names still hold the old entry, whose
  // content Forgetting kept readable.
  const std::string path = PathOf(name);
  Forgetting(path);
  if (!Step() || !rename() || !Step()) return false;
  DirectorySynced(ParentOf(path));
  return true;
}

bool PowerCutEnv::RenameOver(const std::string& temp_path, const std::string& name) {
  return Renamed(name, [&] { return target()->RenameOver(temp_path, name); });
}

bool PowerCutEnv::RenamePrivateOver(const std::string& temp_path, const std::string& name) {
  return Renamed(name, [&] { return target()->RenamePrivateOver(temp_path, name); });
}

// The durable entry is left alone, so until the directory is synced a cut can bring the file back.
bool PowerCutEnv::RemovePath(const std::string& path) {
  Forgetting(path);
  return Step() && target()->RemovePath(path);
}

bool PowerCutEnv::RemoveFile(const std::string& name) {
  Forgetting(target()->Resolve(name));
  return Step() && target()->RemoveFile(name);
}

bool PowerCutEnv::SyncDirectoryOf(const std::string& name) {
  if (!Step() || !target()->SyncDirectoryOf(name)) return false;
  DirectorySynced(ParentOf(PathOf(name)));
  return true;
}

// The new name is not yet durable; it appears only in images built from the live names until its
// directory is synced.
bool PowerCutEnv::CreateExclusive(const std::string& name) { return Step() && target()->CreateExclusive(name); }

std::unique_ptr<FileLock> PowerCutEnv::LockPrivateFile(const std::string& name, int wait_millis) {
  return Step() ? target()->LockPrivateFile(name, wait_millis) : nullptr;
}

TurnTry PowerCutEnv::TryTurnLock(const std::string& name, std::string_view record) {
  return Step() ? target()->TryTurnLock(name, record) : TurnTry{};
}

// Opening takes no step and works even after the cut; the wrapper's changing calls ask for their
// own. The path is normalized so that names joined to it match the model's.
std::unique_ptr<Directory> PowerCutEnv::OpenDirectory(const std::string& path, std::string* error) {
  auto dir = target()->OpenDirectory(path, error);
  return dir ? std::make_unique<CutDirectory>(*this, std::move(dir), Normal(path)) : nullptr;
}

// The model holds regular files only, so a new directory leaves no trace in the images.
bool PowerCutEnv::MakeDirectory(const std::string& path, mode_t mode, std::string* error) {
  if (!Step()) {
    *error = "cannot make " + path + ": the power is gone";
    return false;
  }
  return target()->MakeDirectory(path, mode, error);
}

}  // namespace platform::testing
