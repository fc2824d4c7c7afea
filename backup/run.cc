/*
 * Carries out both commands, from their arguments to the exit status. BackupCommand leads to
 * MakeBackup, which copies each kept file and then drops old days; RestoreCommand leads to
 * ListBackups without arguments and otherwise to RestoreDay, which calls RestoreFile for each file
 * wanted. The files are handled one by one, so a failure with one is told and turns the status to
 * kFailed while the others still go ahead. What a restore replaces is first kept under the
 * before-restore name.
 */
#include "backup/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "backup/copies.h"

namespace backup {

namespace {

using platform::Directory;
using platform::Found;
using platform::Locked;

constexpr char kBackupProgram[] = "qsl-bureau-backup";
constexpr char kRestoreProgram[] = "qsl-bureau-restore";

// A last line without its line end counts as well.
size_t Lines(std::string_view content) {
  // The comparison adds 1 for an unended last line: "a\nb" has one line end and counts as 2, while
  // empty content counts as 0.
  return std::count(content.begin(), content.end(), '\n') + (!content.empty() && !content.ends_with('\n'));
}

// A file of `bytes`; the lines of one of lines are counted in `content`.
std::string Records(const KeptFile& kept, size_t bytes, std::string_view content) {
  // The content matters only when RecordBytes is 0, so callers may pass it empty for files of
  // fixed records. The division drops an incomplete record at the end: 27 bytes of 13-byte entries
  // are 2.
  const size_t n = kept.RecordBytes != 0 ? bytes / kept.RecordBytes : Lines(content);
  std::string word = kept.RecordWord;
  // The words in kKeptFiles are plurals ending in s, so dropping the last letter gives "1
  // station". A new word there must follow suit.
  if (n == 1) word.pop_back();
  return std::to_string(n) + " " + word;
}

std::string LocalTime(time_t seconds) {
  struct tm local;
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Takes the name by value to raise a to z to capitals, so orvane.dat finds ORVANE.DAT. An unknown
// name gives null, which RestoreCommand uses as its check.
const KeptFile* KeptFileNamed(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const KeptFile& kept : kKeptFiles) {
    if (name == kept.Name) return &kept;
  }
  return nullptr;
}

// The copy of a file as the backup keeps it: root's, readable by the
// file's group only where the file was and the kept file allows it, dated
// as the file.
FileOwner CopyOwner(const KeptFile& kept, const struct stat& file) {
  // The mask can only take rights away, and drops the file type bits as well: 0664 & 0640 is 0640,
  // 0644 & 0600 is 0600.
  return FileOwner{::geteuid(), file.st_gid, static_cast<mode_t>(file.st_mode & kept.CopyMode), file.st_mtim};
}

std::string BackupUsage(const BureauPlaces& places) {
  return "usage: qsl-bureau-backup\n"
         "Copies the database ORVANE.DAT of the station directory " +
         places.StationDir + "\nand NOTICES.DAT and MAILASK.DAT of the spool directory " + places.SpoolDir +
         "\ninto today's copies in " + places.BackupDir +
         ", keeping the newest seven days.\n"
         "Run daily by qsl-bureau-backup.timer; qsl-bureau-restore puts a day back.\n"
         "  --help, --version\n";
}

std::string RestoreUsage() {
  return "usage: qsl-bureau-restore [DAY [ORVANE.DAT | NOTICES.DAT | MAILASK.DAT]...]\n"
         "Puts the copies of DAY (YYYY-MM-DD, or before-restore: the files the last\n"
         "restore replaced) back in place: ORVANE.DAT in the station directory,\n"
         "NOTICES.DAT and MAILASK.DAT in the spool directory, or only the files\n"
         "named. Without DAY, lists the days of which copies are kept. Run it as\n"
         "root, once kastryn is left: a database that a kastryn has open is not put\n"
         "back.\n"
         "  --help, --version\n";
}

// Who holds a lock, from the first two lines its holder wrote into it
// (kastryn: the user, and since when), as " (op since 12-24-2026 15:02)".
std::string HolderText(const std::string& record) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With "op\r\n12-23-2026 09:58\r\n" the first line ends at 2 and the next starts at 4, since a
  // run of CR and LF counts as one break. The result is " (op since 12-23-2026 09:58)".
  while (lines.size() < 2 && start < record.size()) {
    const size_t end = record.find_first_of("\r\n", start);
    lines.push_back(record.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = record.find_first_not_of("\r\n", end);
    if (start == std::string::npos) break;
  }
  for (std::string& line : lines) {
    // The text comes from a file and goes into a message, so control characters are taken out and
    // each line is cut to 32 bytes.
    std::erase_if(line, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    line.resize(std::min<size_t>(line.size(), 32));
  }
  if (lines.empty() || lines[0].empty()) return "";
  return " (" + lines[0] + (lines.size() > 1 && !lines[1].empty() ? " since " + lines[1] : "") + ")";
}

// Puts one file of `day` back; false, told on `err`, when it was not.
bool RestoreFile(platform::Env& env, const BureauPlaces& places, Directory& copies, const KeptFile& kept, const std::string& day,
                 bool named, std::ostream& out, std::ostream& err) {
  const std::string& directory = places.*kept.Directory;
  const std::string name = kept.Name;
  auto fail = [&](const std::string& why) {
    err << kRestoreProgram << ": " << why << "\n";
    return false;
  };
  std::string error, copy;
  struct stat copied;
  // Read before anything is written. When the day is before-restore, the file read here is the
  // very one replaced further down, so reading it later would lose it.
  switch (copies.ReadRegularFile(CopyName(name, day), kept.MaxBytes, &copy, &error, &copied)) {
    case Found::kMissing:
      // Missing is a failure only when the user named the file. A whole day may lack one, for
      // instance NOTICES.DAT before any station had asked, and the rest is still put back.
      if (named) return fail("no copy of " + name + " of " + day + " in " + places.BackupDir);
      out << kRestoreProgram << ": no copy of " << name << " of " << day << "; " << directory << "/" << name
          << " left as it is\n";
      return true;
    case Found::kRefused:
      return fail(places.BackupDir + "/" + error + ": nothing put back");
    case Found::kFile:
      break;
  }

  std::unique_ptr<Directory> dir = env.OpenDirectory(directory, &error);
  if (!dir) return fail(error + ": " + name + " not put back");
  // Held while the file is kept and replaced: no kastryn writes the old
  // database meanwhile, no request rewrites the old NOTICES.DAT or
  // MAILASK.DAT over the one put back.
  std::unique_ptr<platform::FileLock> lock;
  std::string holder;
  const int wait = places.TurnWaitMillis;
  // A lock file that does not exist does not stop the restore; one that stays held, or is refused,
  // does.
  switch (dir->Lock(kept.Lock, wait, &lock, &holder)) {
    case Locked::kTaken:
    case Locked::kMissing:
      break;
    case Locked::kHeld:
      return fail(directory + "/" + kept.Lock + " stayed locked for " + std::to_string(wait / 1000) + " s" +
                  HolderText(holder) + ": " + name + " not put back");
    case Locked::kRefused:
      return fail(directory + "/" + kept.Lock + " is no plain file of its own: " + name + " not put back");
  }
  // The file it replaces is kept first, so that the restore can be undone.
  std::string current;
  struct stat now;
  const std::string kept_name = CopyName(name, kBeforeRestore);
  // Read under the lock, so that what is kept is what the writers last left.
  switch (dir->ReadRegularFile(name, kept.MaxBytes, &current, &error, &now)) {
    case Found::kMissing:
      // Nothing stands at the name, so an older before-restore file would not be what this restore
      // replaced; it goes, lest an undo bring it back.
      copies.Remove(kept_name);
      break;
    case Found::kRefused:
      // This covers a link and also a file over MaxBytes: what cannot be kept in full is left
      // standing.
      return fail(directory + "/" + error + ": it cannot be kept, so it is not replaced");
    case Found::kFile:
      if (!copies.PlaceNewFile(kept_name, current, CopyOwner(kept, now), &error)) {
        return fail(places.BackupDir + ": " + error + ": " + name + " not put back");
      }
      break;
  }
  FileOwner owner = places.*kept.DefaultOwner;
  // A file that stands there hands on its owner, group and mode, so changes an operator made to
  // them outlive the restore; otherwise the default owner holds. The mask 0666 keeps the read and
  // write bits only.
  if (std::optional<struct stat> standing = dir->PlainFileStatus(name)) {
    owner = FileOwner{standing->st_uid, standing->st_gid, static_cast<mode_t>(standing->st_mode & 0666), {}};
  }
  // Set after the choice of owner, so that in either case the file carries the date of the copy.
  owner.Modified = copied.st_mtim;
  if (!dir->PlaceNewFile(name, copy, owner, &error)) return fail(directory + ": " + error);
  out << kRestoreProgram << ": " << directory << "/" << name << " is now the copy of " << day << " ("
      << Records(kept, copy.size(), copy) << ", changed " << LocalTime(copied.st_mtim.tv_sec) << ")";
  // An empty file may have been replaced as well; current is then empty, and only the
  // before-restore file tells it from no file at all.
  if (!current.empty() || copies.PlainFileStatus(kept_name)) {
    out << "; the file it replaced is kept as " << places.BackupDir << "/" << kept_name;
  }
  out << "\n";
  return true;
}

}  // namespace

int MakeBackup(platform::Env& env, const BureauPlaces& places, const std::string& day, std::ostream& out,
               std::ostream& err) {
  std::string error;
  std::unique_ptr<Directory> copies = OpenCopies(env, places.BackupDir, true, &error);
  if (!copies) {
    err << kBackupProgram << ": " << error << "; nothing copied\n";
    return kFailed;
  }
  int status = kDone;
  // The status is only ever turned to kFailed, so a later success does not hide an earlier
  // failure.
  for (const KeptFile& kept : kKeptFiles) {
    const std::string& directory = places.*kept.Directory;
    const std::string from = directory + "/" + kept.Name;
    std::unique_ptr<Directory> dir = env.OpenDirectory(directory, &error);
    if (!dir) {
      err << kBackupProgram << ": " << error << ": " << kept.Name << " not copied\n";
      status = kFailed;
      continue;
    }
    std::string content;
    struct stat st;
    const Found found = dir->ReadRegularFile(kept.Name, kept.MaxBytes, &content, &error, &st);
    // No failure: a bureau may have no such file yet, and the daily run should not report an error
    // for it.
    if (found == Found::kMissing) {
      out << kBackupProgram << ": no " << from << " to copy\n";
      continue;
    }
    const std::string copy = CopyName(kept.Name, day);
    if (found == Found::kRefused) {
      err << kBackupProgram << ": " << directory << "/" << error << ": not copied\n";
      status = kFailed;
    } else if (!copies->PlaceNewFile(copy, content, CopyOwner(kept, st), &error)) {
      err << kBackupProgram << ": " << places.BackupDir << ": " << error << "\n";
      status = kFailed;
    } else {
      out << kBackupProgram << ": " << from << " (" << Records(kept, content.size(), content) << ") copied to "
          << places.BackupDir << "/" << copy << "\n";
    }
  }
  // Done even after a failure above. Only days with a copy present are counted, so a day on which
  // nothing could be copied pushes no older day out.
  for (const std::string& name : KeepNewestDays(*copies)) {
    out << kBackupProgram << ": " << places.BackupDir << "/" << name << " removed\n";
  }
  return status;
}

int ListBackups(platform::Env& env, const BureauPlaces& places, std::ostream& out, std::ostream& err) {
  std::string error;
  struct stat st;
  // Looked at first so that a directory not yet made is an ordinary answer with kDone, while one
  // that OpenCopies refuses is kFailed.
  if (::lstat(places.BackupDir.c_str(), &st) != 0) {
    out << "No copies in " << places.BackupDir << " yet.\n";
    return kDone;
  }
  std::unique_ptr<Directory> copies = OpenCopies(env, places.BackupDir, false, &error);
  if (!copies) {
    err << kRestoreProgram << ": " << error << "\n";
    return kFailed;
  }
  const std::vector<std::string> days = DaysPresent(*copies);
  if (days.empty()) {
    out << "No copies in " << places.BackupDir << " yet.\n";
    return kDone;
  }
  out << "Copies in " << places.BackupDir << " (qsl-bureau-restore DAY puts a day back):\n";
  for (const std::string& day : days) {
    std::string line = day;
    line.resize(std::max<size_t>(line.size(), 10), ' ');
    const char* separator = "  ";
    for (const KeptFile& kept : kKeptFiles) {
      const std::string name = CopyName(kept.Name, day);
      std::optional<struct stat> copy = copies->PlainFileStatus(name);
      if (!copy) continue;
      // Only a file of lines is read, to count them; the others' size tells.
      std::string content;
      // The read also fills in the status again, so size and date belong to the content counted. A
      // copy that cannot be read is left out of the line.
      if (kept.RecordBytes == 0 && copies->ReadRegularFile(name, kept.MaxBytes, &content, &error, &*copy) != Found::kFile) {
        continue;
      }
      line += separator + std::string(kept.Name) + " " + Records(kept, static_cast<size_t>(copy->st_size), content) +
              ", changed " + LocalTime(copy->st_mtim.tv_sec);
      separator = "; ";
    }
    out << line << "\n";
  }
  return kDone;
}

int RestoreDay(platform::Env& env, const BureauPlaces& places, const RestoreRequest& request, std::ostream& out,
               std::ostream& err) {
  std::string error;
  std::unique_ptr<Directory> copies = OpenCopies(env, places.BackupDir, false, &error);
  if (!copies) {
    err << kRestoreProgram << ": " << error << "; nothing put back\n";
    return kFailed;
  }
  std::vector<const KeptFile*> files;
  // The names must have passed KeptFileNamed already, as RestoreCommand sees to: an unknown one
  // would put a null pointer in the list.
  for (const std::string& name : request.Files) files.push_back(KeptFileNamed(name));
  if (files.empty()) {
    for (const KeptFile& kept : kKeptFiles) files.push_back(&kept);
  }
  bool any = false;
  // Asked before any file is touched. One copy among the files wanted is enough to go on;
  // RestoreFile deals with those that are missing.
  for (const KeptFile* kept : files) any = any || copies->PlainFileStatus(CopyName(kept->Name, request.Day));
  if (!any) {
    err << kRestoreProgram << ": no copies of " << request.Day << " in " << places.BackupDir
        << "; qsl-bureau-restore alone lists the days kept\n";
    return kFailed;
  }
  int status = kDone;
  for (const KeptFile* kept : files) {
    if (!RestoreFile(env, places, *copies, *kept, request.Day, !request.Files.empty(), out, err)) status = kFailed;
  }
  return status;
}

int BackupCommand(platform::Env& env, const std::vector<std::string>& args, const BureauPlaces& places, const std::string& today,
                  std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && args[0] == "--help") {
    out << BackupUsage(places);
    return kDone;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << "qsl-bureau-backup 1.2 (QSL bureau daily copies)\n";
    return kDone;
  }
  // --help and --version count only as the sole argument; whatever else is given is refused before
  // the directories are opened.
  if (!args.empty()) {
    err << kBackupProgram << ": unexpected argument \"" << args[0] << "\"\n" << BackupUsage(places);
    return kUsage;
  }
  return MakeBackup(env, places, today, out, err);
}

int RestoreCommand(platform::Env& env, const std::vector<std::string>& args, const BureauPlaces& places, std::ostream& out,
                   std::ostream& err) {
  if (args.size() == 1 && args[0] == "--help") {
    out << RestoreUsage();
    return kDone;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << "qsl-bureau-restore 1.2 (QSL bureau daily copies)\n";
    return kDone;
  }
  if (args.empty()) return ListBackups(env, places, out, err);
  RestoreRequest request;
  request.Day = args[0];
  // Checked before the day becomes part of a file name in CopyName, so text with slashes such as
  // ../../etc/passwd gets no further.
  if (!IsDayName(request.Day)) {
    err << kRestoreProgram << ": \"" << request.Day << "\" is no day such as 2026-12-23\n" << RestoreUsage();
    return kUsage;
  }
  // All names are checked before the first restore, so a mistake in the second leaves the first
  // file untouched too.
  for (size_t i = 1; i < args.size(); ++i) {
    if (!KeptFileNamed(args[i])) {
      err << kRestoreProgram << ": \"" << args[i] << "\" is not ORVANE.DAT, NOTICES.DAT or MAILASK.DAT\n"
          << RestoreUsage();
      return kUsage;
    }
    request.Files.push_back(args[i]);
  }
  return RestoreDay(env, places, request, out, err);
}

}  // namespace backup
