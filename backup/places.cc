/*
 * Supplies what the commands take as given: the installed directories, the owners for files put
 * back where none stands, and today's name.
 */
#include "backup/places.h"

#include <grp.h>
#include <pwd.h>

#include <ctime>

namespace backup {

BureauPlaces InstalledPlaces() {
  BureauPlaces places;
  places.StationDir = QSL_STATION_DIR;
  places.SpoolDir = QSL_SPOOL_DIR;
  places.BackupDir = QSL_BACKUP_DIR;
  // root:qsl 0664 and qsl-server's own 0600, as the package makes them.
  places.DatabaseOwner = {0, 0, 0664, std::nullopt};
  // If the group or the user is not found, the owner stays 0, which is root.
  if (const struct group* operators = ::getgrnam(QSL_OPERATORS_GROUP)) places.DatabaseOwner.Gid = operators->gr_gid;
  places.NoticesOwner = {0, 0, 0600, std::nullopt};
  if (const struct passwd* server = ::getpwnam(QSL_SERVER_USER)) {
    places.NoticesOwner.Uid = server->pw_uid;
    places.NoticesOwner.Gid = server->pw_gid;
  }
  return places;
}

std::string TodayName() {
  const time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  // Ten characters and the closing zero need 11 bytes.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace backup
