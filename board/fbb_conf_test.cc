/*
 * Writes small configuration files to /tmp and checks what ReadBoardIdentity makes of them.
 */
#include "board/fbb_conf.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace board {
namespace {

std::string WriteConf(const std::string& text) {
  char path[] = "/tmp/fbbconf.XXXXXX";
  // mkstemp fills in the X's of `path` and creates the file, which is then reopened by name for
  // writing. The caller removes it.
  int fd = ::mkstemp(path);
  ::close(fd);
  std::ofstream(path) << text;
  return path;
}

TEST(FbbConfTest, FindsTheSysopAndTheBoardsCallsign) {
  // The second row puts a commented key, mixed case, an SSID, loose spacing and a CR in one file;
  // the third has a key without a value and a sysop value that BoardCallsign refuses.
  struct Case {
    const char* text;
    const char* sysop;
    const char* callsign;
  } cases[] = {
      {"version = FBB7.0.11\ncallsign = F6KQB.FRPA.FRA.EU\nsysop = F6KQB\n", "F6KQB", "F6KQB"},
      {"# sysop = G0OLD\nCallSign=gb7qsl-1\n  SYSOP   =  g0sys  \r\n", "G0SYS", "GB7QSL"},
      {"callsign = \nsysop = NOT A CALL\n", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string path = WriteConf(c.text);
    BoardIdentity identity = ReadBoardIdentity(path);
    EXPECT_EQ(identity.Sysop, c.sysop) << c.text;
    EXPECT_EQ(identity.Callsign, c.callsign) << c.text;
    ::unlink(path.c_str());
  }
  BoardIdentity missing = ReadBoardIdentity("/nonexistent/fbb.conf");
  EXPECT_EQ(missing.Sysop, "");
  EXPECT_EQ(missing.Callsign, "");
}

}  // namespace
}  // namespace board
