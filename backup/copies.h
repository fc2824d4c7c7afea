// The directory of copies: one copy of each kept file per day, named like
// ORVANE.DAT.2026-12-24, the newest seven days kept; and the files a
// restore replaced, named like ORVANE.DAT.before-restore.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"
#include "platform/env.h"

namespace backup {

inline constexpr int kDaysKept = 7;
// The name under which a restore keeps the file it replaced; a day name
// of its own, so that the restore can be undone by restoring it.
inline constexpr char kBeforeRestore[] = "before-restore";

// YYYY-MM-DD with digits where they belong, or kBeforeRestore.
bool IsDayName(std::string_view day);

std::string CopyName(const std::string& file, const std::string& day);

// Opens the directory of copies, making it (mode 0755) when `create` and
// it is missing. Refused when it is not a directory of this user's that
// only this user may write.
std::unique_ptr<platform::Directory> OpenCopies(platform::Env& env, const std::string& path, bool create,
                                               std::string* error);

// The days of which a copy is present, newest first (kBeforeRestore last).
std::vector<std::string> DaysPresent(platform::Directory& copies);

// Removes the copies of every day but the kDaysKept newest, and temporary
// files that a run which ended half-way left behind; the names removed.
std::vector<std::string> KeepNewestDays(platform::Directory& copies);

}  // namespace backup
