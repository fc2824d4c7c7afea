// The board's own settings that the server needs: who the sysop is and
// what the board is called, from LinFBB's fbb.conf.
#pragma once

#include <string>

namespace board {

inline constexpr char kDefaultFbbConf[] = "/etc/ax25/fbb/fbb.conf";

struct BoardIdentity {
  std::string Sysop;     // `sysop` key, as a callsign; empty when unknown
  std::string Callsign;  // `callsign` key without its route or SSID
};

// Reads `key = value` lines of fbb.conf (`#` comments); keys are matched
// without regard to case. A missing file leaves both empty.
BoardIdentity ReadBoardIdentity(const std::string& fbb_conf);

// The file the board reads: $FBBCONF when set, else the default.
std::string FbbConfPath();

}  // namespace board
