// Whole-file operations built on the Env's primitives, so that they run
// unchanged over a test double that makes any primitive fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace platform {

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(Env& env, const std::string& name);

// Replaces the content of `name` crash-safely: a temporary file beside it is
// written, flushed and renamed over it, keeping the old file's mode. On any
// failure the old file stays as it was and the temporary file is removed.
// A file this user may not write is left unchanged. True when replaced.
bool ReplaceFile(Env& env, const std::string& name, std::string_view contents);

// The same for a file private to this user: the new one has mode 0600,
// whatever the old one allowed.
bool ReplacePrivateFile(Env& env, const std::string& name, std::string_view contents);

// The first half of ReplaceFile or ReplacePrivateFile, for a replacement that must wait for
// something else: the new content written and flushed to a temporary file
// beside `name`, which env.RenameOver (or RenamePrivateOver) then puts in
// place or env.RemovePath throws away. False, with nothing left behind, on any failure.
bool StageReplacement(Env& env, const std::string& name, std::string_view contents, std::string* temp_path);

// What an append changed, so that it can be taken back: the file's old
// length and where the end-of-file marks that the new text overwrote began.
struct AppendUndo {
  int64_t old_size = 0;
  int64_t marks_from = 0;
};

// What an append of `text` to `name` as it stands now would change (see
// AppendToPrivateFile): the undo for it, and the file's length after it.
// A missing file is of length 0. Nothing when the file cannot be read.
std::optional<AppendUndo> PlanAppend(Env& env, const std::string& name, size_t text_size, bool overwrite_eof_marks,
                                     int64_t* size_after);

// Appends `text` to `name`, a file private to this user (see
// Env::OpenPrivateBytes), creating it when missing. With
// `overwrite_eof_marks`, end-of-file marks (26) at the very end are replaced
// by the new text. All or nothing: on a failure the file is put back as it
// was. The text is synced (and a file made, its directory) before the
// append counts as done, so that a power cut leaves it. True when appended; `undo`, when given, then tells how to take the
// text back out.
bool AppendToPrivateFile(Env& env, const std::string& name, std::string_view text, bool overwrite_eof_marks,
                  AppendUndo* undo = nullptr);

// Puts `name` back as it was before the append that `undo` describes
// (nothing else may have written to it since); a file that the append
// created is left empty, not removed, in case its name is a link. True
// when done.
bool UndoAppend(Env& env, const std::string& name, const AppendUndo& undo);

}  // namespace platform
