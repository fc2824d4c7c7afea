#include "printing/prn_pipe.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/directory.h"

namespace printing {

namespace {

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// Read and written by the operator and the station's group: the other
// operators' kastryn print through it.
constexpr mode_t kPipeMode = 0660;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string UserName(uid_t uid) {
  const struct passwd* entry = ::getpwuid(uid);
  return entry ? entry->pw_name : "uid " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const struct group* entry = ::getgrgid(gid);
  return entry ? entry->gr_name : "gid " + std::to_string(gid);
}

// What keeps a pipe from being this user's own, of mode 0660 and the
// station's group, in the sysop's words; empty when nothing does.
std::string WhatIsWrong(const struct stat& st, gid_t station_group) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  if (st.st_uid != ::geteuid()) return "of " + UserName(st.st_uid) + "'s";
  if ((st.st_mode & 07777) != kPipeMode) return "of mode " + std::string(mode);
  if (st.st_gid != station_group) return "of the group " + GroupName(st.st_gid);
  return "";
}

}  // namespace

// The pipe is opened for reading without waiting for a writer, and never
// through a link: it is this program's to read, whatever was put at its
// name. What kastryn writes there is printed as this operator's job, so
// only a pipe that nobody else can have written to is read: one made
// here, or one of this user's own with the mode and group given here.
bool PrnPipe::Open(const std::string& path, std::string* error) {
  path_ = path;
  std::unique_ptr<platform::Directory> directory = platform::OpenPosixDirectory(DirectoryOf(path), error);
  if (!directory) return false;
  const gid_t station_group = directory->Status().st_gid;
  bool made = false;
  bool opened = reader_.Open(path);
  if (!opened && errno == ENOENT) {
    if (!platform::MakeNamedPipe(path, 0600) && errno != EEXIST) {
      *error = Failed(path + ": cannot make the named pipe");
      return false;
    }
    made = true;
    opened = reader_.Open(path);
  }
  if (!opened) {
    *error = Failed(path);
    return false;
  }
  const struct stat& st = reader_.Status();
  if (!S_ISFIFO(st.st_mode)) {
    reader_ = platform::PipeReader();
    *error = path + " is not a named pipe: a file or a device at PRN is left to kastryn";
    return false;
  }
  if (made && st.st_uid == ::geteuid()) {
    if ((st.st_gid != station_group && !reader_.SetGroup(station_group)) || !reader_.SetMode(kPipeMode)) {
      *error = Failed(path + ": cannot give the named pipe the group " + GroupName(station_group) + " and mode 0660");
      reader_ = platform::PipeReader();
      directory->Remove(BaseName(path));
      return false;
    }
  }
  if (std::string wrong = WhatIsWrong(st, station_group); !wrong.empty()) {
    reader_ = platform::PipeReader();
    *error = path + " is a named pipe " + wrong + ": kastryn-print reads only a pipe it makes, or one of " +
             UserName(::geteuid()) + "'s own of mode 0660 and the station directory's group " +
             GroupName(station_group) + "; remove " + path + " and start kastryn-print again to make it";
    return false;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return true;
}

// After a writer has closed, a read end reports the hang-up for good: the
// next listing is read through a new one, opened before the old one is
// closed so that a writer coming meanwhile always finds a reader. It must
// be the same pipe.
bool PrnPipe::OpenAgain(platform::PipeReader* next, std::string* error) {
  if (!next->Open(path_)) {
    *error = Failed(path_);
    return false;
  }
  if (next->Status().st_dev != device_ || next->Status().st_ino != inode_) {
    *error = path_ + " was replaced: no longer the named pipe this program made or found";
    return false;
  }
  return true;
}

bool PrnPipe::NextListing(std::string* listing, size_t most, std::string* error) {
  listing->clear();
  if (!failed_.empty()) {
    *error = failed_;
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    size_t got = 0;
    switch (reader_.Next(buffer, sizeof buffer, &got)) {
      case platform::PipeReader::Read::kData:
        if (listing->size() + got > most) {
          *error = "a listing of more than " + std::to_string(most) + " bytes on " + path_;
          return false;
        }
        listing->append(buffer, got);
        continue;
      case platform::PipeReader::Read::kError:
        *error = Failed("reading " + path_);
        return false;
      case platform::PipeReader::Read::kWriterGone: {
        // The writer has closed: the listing is whole.
        platform::PipeReader next;
        if (!OpenAgain(&next, &failed_)) next = platform::PipeReader();
        reader_ = std::move(next);
        return true;
      }
    }
  }
}

}  // namespace printing
