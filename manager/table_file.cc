// The table and ORVANE.DAT, which other kastryn write too: the table is
// read again whenever the file changed, and written back whole during a
// write turn only when the file is still the one it was read from, so that
// nothing another wrote meanwhile is lost.
#include <algorithm>

#include "manager/console/console.h"
#include "manager/manager.h"
#include "platform/env.h"
#include "platform/file_ops.h"

namespace manager {

void Manager::ReadTableFrom(std::unique_ptr<platform::ReadOnlyFile> file) {
  const int64_t on_file = file ? file->Stamp().size / static_cast<int64_t>(database::kEntrySize) : 0;
  const int64_t fits = std::min<int64_t>(on_file, state_.TableCapacity);
  // A database that is there but could not be opened is not an empty one:
  // a full rewrite of the table would lose it.
  state_.EntriesLeftOut = on_file > fits || (!file && env_.FileExists(kDatabaseFile));
  // One read for the whole table, straight into its slots.
  static_assert(sizeof(database::QslEntry) == database::kEntrySize, "slots follow one another byte for byte");
  char* slots = reinterpret_cast<char*>(state_.QslTable.data());
  if (fits > 0 && !file->ReadAt(0, slots, static_cast<size_t>(fits) * database::kEntrySize)) {
    std::fill_n(state_.QslTable.begin(), fits, database::QslEntry{});
    state_.EntryCount = 0;
    state_.EntriesLeftOut = true;  // entries are there that could not be read
  } else {
    state_.EntryCount = static_cast<int16_t>(fits);
  }
  table_file_ = std::move(file);
}

bool Manager::TableIsCurrent() {
  std::unique_ptr<platform::ReadOnlyFile> now = env_.OpenReadOnly(kDatabaseFile);
  if (!now || !table_file_) return !now && !table_file_ && !env_.FileExists(kDatabaseFile);
  return now->Stamp() == table_file_->Stamp();
}

void Manager::RefreshTable() {
  std::unique_ptr<platform::ReadOnlyFile> now = env_.OpenReadOnly(kDatabaseFile);
  if (now && table_file_ && now->Stamp() == table_file_->Stamp()) return;
  ReadTableFrom(std::move(now));
}

Written Manager::CommitTable(bool progress) {
  std::string contents;
  contents.reserve(static_cast<size_t>(state_.EntryCount) * database::kEntrySize);
  for (int32_t i = 1; i <= state_.EntryCount; ++i) {
    if (progress) ShowProgress(i);
    contents += Entry(i).Text();
  }
  // The new file is written and flushed before the turn, which then only
  // checks that nobody wrote meanwhile and renames it into place.
  std::string temp_path;
  if (state_.EntriesLeftOut || !platform::StageReplacement(env_, kDatabaseFile, contents, &temp_path)) {
    table_file_.reset();
    TellNotWritten();
    return Written::kFailed;
  }
  std::unique_ptr<platform::ReadOnlyFile> written = env_.OpenReadOnly(temp_path);
  staged_path_ = temp_path;
  std::unique_ptr<platform::TurnLock> turn = TakeTurn();
  staged_path_.clear();
  Written result = Written::kFailed;
  // A lock file removed or replaced during the turn may have let another
  // in: the turn is taken again.
  if (turn && (!TableIsCurrent() || !turn->StillNamed())) {
    result = Written::kChanged;
  } else if (turn && written && env_.RenameOver(temp_path, kDatabaseFile)) {
    turn.reset();
    ClearWaitingNotice();
    table_file_ = std::move(written);
    return Written::kDone;
  }
  const bool told = !turn;  // TakeTurn said why there was no turn
  turn.reset();
  ClearWaitingNotice();
  env_.RemovePath(temp_path);
  // The table no longer is the file: it is read again at the next refresh.
  table_file_.reset();
  if (result == Written::kFailed && !told) TellNotWritten();
  return result;
}

}  // namespace manager
