/*
 * Sheds what a program started by root carries with it: its user and group rights, and its open
 * descriptors.
 */
#include "board/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace board {

bool DropToUser(const std::string& user, std::string* error) {
  if (::geteuid() != 0) return true;
  errno = 0;
  struct passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) {
    *error = "no user " + user + " to run as";
    return false;
  }
  // Copied out at once, because getpwnam returns storage that a later lookup may overwrite.
  uid_t uid = entry->pw_uid;
  gid_t gid = entry->pw_gid;
  if (uid == 0) return true;  // asked to stay root
  // The groups go first, since changing them needs the root rights that setresuid gives up. Real,
  // effective and saved ids are all set, so none is left to return to.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    *error = "cannot become " + user + ": " + std::strerror(errno);
    return false;
  }
  // No way back.
  if (::setuid(0) == 0) {
    *error = "still root after becoming " + user;
    return false;
  }
  return true;
}

void CloseInheritedDescriptors() {
  if (::close_range(3, ~0U, 0) == 0) return;
  // Reached when close_range fails, as on a kernel without it. With no known limit, descriptors 3
  // to 1023 are closed.
  long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) ::close(fd);
}

}  // namespace board
