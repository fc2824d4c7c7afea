#include "privileges/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace privileges {

namespace {

bool Root() {
  uid_t real, effective, saved;
  return ::getresuid(&real, &effective, &saved) != 0 || real == 0 || effective == 0 || saved == 0;
}

// Every user and group id of the process, and the group list, become the
// entry's; then root is checked to be out of reach.
bool BecomeEntry(const struct passwd& entry, std::string* error) {
  const std::string user = entry.pw_name;
  const uid_t uid = entry.pw_uid;
  const gid_t gid = entry.pw_gid;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
    *error = "cannot become " + user + ": " + std::strerror(errno);
    return false;
  }
  // No way back.
  if (::setuid(0) == 0 || ::setgid(0) == 0) {
    *error = "still root after becoming " + user;
    return false;
  }
  return true;
}

}  // namespace

bool DropToUser(const std::string& user, std::string* error) {
  if (!Root()) return true;
  struct passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) {
    *error = "no user " + user + " to run as";
    return false;
  }
  if (entry->pw_uid == 0) return true;  // asked to stay root
  return BecomeEntry(*entry, error);
}

bool BecomeOwnerOf(const std::string& directory, std::string* error) {
  if (!Root()) return true;
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) {
    *error = "cannot look at " + directory + ": " + std::strerror(errno);
    return false;
  }
  if (st.st_uid == 0) return true;  // root's own: what is written there stays its owner's
  struct passwd* entry = ::getpwuid(st.st_uid);
  if (entry == nullptr) {
    *error = "the owner of " + directory + " (uid " + std::to_string(st.st_uid) + ") is no user";
    return false;
  }
  return BecomeEntry(*entry, error);
}

void CloseInheritedDescriptors() {
  if (::close_range(3, ~0U, 0) == 0) return;
  long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) ::close(fd);
}

}  // namespace privileges
