// The two commands: the daily copy (qsl-bureau-backup, run by its timer)
// and putting a day back (qsl-bureau-restore).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "backup/places.h"
#include "platform/env.h"

namespace backup {

// Exit statuses: done, something not copied or not put back, bad usage.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// Copies every kept file into today's copies (`day`, YYYY-MM-DD),
// replacing an earlier copy of the same day, and removes the days past the
// newest seven. Each source is read once from one descriptor, with no lock
// and no wait, so that no request and no save of kastryn waits for it. A
// file that is missing is no failure; one refused (a link, a FIFO, too
// large) is told on `err`, and the others are copied all the same.
// Every file is reached through `env`'s careful directories.
int MakeBackup(platform::Env& env, const BureauPlaces& places, const std::string& day, std::ostream& out,
               std::ostream& err);

// What the days of copies hold, newest first.
int ListBackups(platform::Env& env, const BureauPlaces& places, std::ostream& out, std::ostream& err);

struct RestoreRequest {
  std::string Day;
  std::vector<std::string> Files;  // ORVANE.DAT, NOTICES.DAT, MAILASK.DAT; none: all
};

// Puts the copies of one day back: each as a new file with the owner,
// group and mode of the file it replaces (the package's where none is), the
// replaced file first kept as its before-restore copy.
int RestoreDay(platform::Env& env, const BureauPlaces& places, const RestoreRequest& request, std::ostream& out,
               std::ostream& err);

// The command lines (the arguments after the program's name), --help and
// --version included; the exit status.
int BackupCommand(platform::Env& env, const std::vector<std::string>& args, const BureauPlaces& places,
                  const std::string& today, std::ostream& out, std::ostream& err);
int RestoreCommand(platform::Env& env, const std::vector<std::string>& args, const BureauPlaces& places,
                   std::ostream& out, std::ostream& err);

}  // namespace backup
