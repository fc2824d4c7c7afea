// The board's own import file while the QSL server is connected. The board
// takes one import file, its last import line's, and qsl-bureau-connect
// points that at the bureau's MAIL.IN; what the sysop's own tools put into
// the board's own import file is moved over into MAIL.IN, so that the
// board still imports it.
#pragma once

#include <ostream>
#include <string>

namespace board {

// Where the board takes its messages in when no import line says.
inline constexpr char kFbbDefaultImport[] = "/var/ax25/fbb/mail/mail.in";

// The board's own import file in the text of a connected fbb.conf: the
// last import line that qsl-bureau-connect made a comment, its key read as
// the board reads keys (the first four letters, in any case, after any
// blanks), else the board's default. Empty when the QSL server is not in
// fbb.conf, where the board imports that file itself.
std::string OwnImportFile(const std::string& fbb_conf_text);

struct RelaySettings {
  std::string SpoolDir;  // where MAIL.IN is, the board side's
  std::string User;      // who writes there
  std::string FbbConf;
};

// Moves what the board's own import file holds to the end of MAIL.IN in
// the spool, as `User`, holding the board's lock of each file meanwhile;
// the file is removed once MAIL.IN holds it all, and left as it is when
// MAIL.IN cannot take it. 0 when done or nothing was to do, 1 (the reason
// on `log`) otherwise.
int RelayOwnImport(const RelaySettings& settings, std::ostream& log);

}  // namespace board
