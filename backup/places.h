// What the daily backup keeps, where it finds it and where the copies go.
#pragma once

#include <cstddef>
#include <string>

#include "platform/directory.h"

namespace backup {

using platform::FileOwner;

// The bureau's directories: the operators' station directory (ORVANE.DAT),
// the board side's spool directory (NOTICES.DAT, MAILASK.DAT) and root's
// directory of copies.
struct BureauPlaces {
  std::string StationDir;
  std::string SpoolDir;
  std::string BackupDir;
  // Owner, group and mode of a file put back where none stands now (or
  // something that is no plain file): what the package makes.
  FileOwner DatabaseOwner;
  FileOwner NoticesOwner;  // NOTICES.DAT's and MAILASK.DAT's
  // How long a restore waits for the operators' and the board side's turns.
  int TurnWaitMillis = 5000;
};

// One file the backup keeps.
struct KeptFile {
  const char* Name;
  std::string BureauPlaces::*Directory;
  FileOwner BureauPlaces::*DefaultOwner;
  size_t RecordBytes;  // one entry, one station; 0: one line each
  const char* RecordWord;
  size_t MaxBytes;  // a larger file is refused, never copied
  mode_t CopyMode;  // the most a copy may be read by: who asked is private
  // The lock beside it that its writers hold for a few milliseconds while
  // they write, which a restore waits for and holds while it puts the file
  // back: the operators' write turn, the board side's turn.
  const char* Lock;
};

// ORVANE.DAT: 13-byte entries, 32,500 in the largest table; NOTICES.DAT:
// 30-byte lines. Either well past that is no database of this bureau.
// MAILASK.DAT: a line of its own length for each address and callsign
// asked about by e-mail, up to the 16 MB that orvane-mail reads.
inline const KeptFile kKeptFiles[] = {
    {"ORVANE.DAT", &BureauPlaces::StationDir, &BureauPlaces::DatabaseOwner, 13, "callsigns", 4u << 20, 0640, "KASTRYN.LCK"},
    {"NOTICES.DAT", &BureauPlaces::SpoolDir, &BureauPlaces::NoticesOwner, 30, "stations", 4u << 20, 0600, "ORVANE.LCK"},
    {"MAILASK.DAT", &BureauPlaces::SpoolDir, &BureauPlaces::NoticesOwner, 0, "subscriptions", 16u << 20, 0600,
     "ORVANE.LCK"},
};

// The places of the installed package, with the users and group it makes.
BureauPlaces InstalledPlaces();

// Today's local date as YYYY-MM-DD: the name of today's copies.
std::string TodayName();

}  // namespace backup
