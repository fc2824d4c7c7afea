#include "platform/file_ops.h"

#include <algorithm>

namespace platform {

namespace {
constexpr char kEofMark = 26;

// Where the end-of-file marks at the very end of a file of `size` bytes
// begin (`size` when there are none).
template <class File>
int64_t EofMarksFrom(File& file, int64_t size) {
  char c;
  while (size > 0 && file.ReadAt(size - 1, &c, 1) && c == kEofMark) --size;
  return size;
}
}  // namespace

std::optional<AppendUndo> PlanAppend(Env& env, const std::string& name, size_t text_size, bool overwrite_eof_marks,
                                     int64_t* size_after) {
  AppendUndo undo;
  OpenError error;
  if (std::unique_ptr<ReadOnlyFile> file = env.OpenReadOnly(name, &error)) {
    undo.old_size = file->Stamp().size;
    undo.marks_from = overwrite_eof_marks ? EofMarksFrom(*file, undo.old_size) : undo.old_size;
  } else if (!error.missing) {
    return std::nullopt;
  }
  // The text takes the marks' place and the file ends with it.
  *size_after = text_size == 0 ? undo.old_size : undo.marks_from + static_cast<int64_t>(text_size);
  return undo;
}

// Has no size bound, and a missing file gives the same empty result as an empty one.
std::string ReadWholeFile(Env& env, const std::string& name) {
  std::string content;
  std::unique_ptr<SequentialFile> file = env.OpenForReading(name);
  if (!file) return content;
  char buffer[1 << 14];
  while (size_t n = file->Read(buffer, sizeof buffer)) content.append(buffer, n);
  return content;
}

bool StageReplacement(Env& env, const std::string& name, std::string_view contents, std::string* temp_path) {
  // A rename needs rights on the directory, not on the file, so without this check a
  // write-protected file would be replaced.
  if (env.FileExists(name) && !env.MayWrite(name)) return false;
  std::unique_ptr<WritableFile> file = env.NewTempFileBeside(name, temp_path);
  if (!file) return false;
  bool ok = file->Append(contents) && file->Sync();
  // Close stands first so that it runs even after a failed write; its own failure counts too.
  ok = file->Close() && ok;
  file.reset();
  if (!ok) env.RemovePath(*temp_path);
  return ok;
}

bool ReplaceFile(Env& env, const std::string& name, std::string_view contents) {
  std::string temp_path;
  if (!StageReplacement(env, name, contents, &temp_path)) return false;
  // Past this point the temporary path no longer exists, so only a failed rename has something to
  // remove.
  if (env.RenameOver(temp_path, name)) return true;
  env.RemovePath(temp_path);
  return false;
}

bool ReplacePrivateFile(Env& env, const std::string& name, std::string_view contents) {
  std::string temp_path;
  if (!StageReplacement(env, name, contents, &temp_path)) return false;
  if (env.RenamePrivateOver(temp_path, name)) return true;
  env.RemovePath(temp_path);
  return false;
}

bool AppendToPrivateFile(Env& env, const std::string& name, std::string_view text, bool overwrite_eof_marks,
                         AppendUndo* undo) {
  // A file made by this append is there after a power cut only once its
  // directory is synced too.
  const bool existed = env.FileExists(name);
  std::unique_ptr<ByteFile> file = env.OpenPrivateBytes(name);
  if (!file || !file->Writable()) return false;
  const int64_t old_size = file->Size();
  if (old_size < 0) return false;
  const int64_t end = overwrite_eof_marks ? EofMarksFrom(*file, old_size) : old_size;
  // the trailing marks that the new text replaces
  const std::string marks(static_cast<size_t>(old_size - end), kEofMark);
  // The text beyond the marks extends the file first, so that a failure
  // there is undone by cutting the file back to its old length; only then
  // are the marks overwritten, which needs no new room on the disk.
  const size_t over_marks = std::min(marks.size(), text.size());
  std::string_view tail = text.substr(over_marks);
  if (!file->WriteAt(old_size, tail.data(), tail.size()) || !file->Sync() ||
      (!existed && !env.SyncDirectoryOf(name))) {
    file->Truncate(old_size);
    return false;
  }
  bool ok = true;
  if (over_marks > 0) {
    ok = file->WriteAt(end, text.data(), over_marks) &&
         file->Truncate(end + static_cast<int64_t>(text.size())) && file->Sync();
    if (!ok) {
      file->WriteAt(end, marks.data(), marks.size());
      file->Truncate(old_size);
    }
  }
  if (ok && undo) *undo = AppendUndo{old_size, end};
  return ok;
}

bool UndoAppend(Env& env, const std::string& name, const AppendUndo& undo) {
  std::unique_ptr<ByteFile> file = env.OpenExistingForUpdate(name);
  if (!file) return false;
  // With old_size 5 and marks_from 3, two marks go back at 3. This also regrows a file that a
  // short text had left below its old length.
  const std::string marks(static_cast<size_t>(undo.old_size - undo.marks_from), kEofMark);
  return file->WriteAt(undo.marks_from, marks.data(), marks.size()) && file->Truncate(undo.old_size) &&
         file->Sync();
}

}  // namespace platform
