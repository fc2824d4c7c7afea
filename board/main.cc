// orvane-fbb: LinFBB's QSL server. The board runs `./qsl TEMPFILE` in its
// server directory, where the package links this program.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "board/fbb_conf.h"
#include "board/own_import.h"
#include "board/server.h"

namespace {

// Adjacent literals are joined at compile time, so QSL_SPOOL_DIR and QSL_SERVER_USER must be
// macros that hold string literals.
constexpr char kUsage[] =
    "usage: orvane-fbb [--spool DIR] [--user USER] [--orvane PROGRAM] [--time-limit SECONDS] TEMPFILE\n"
    "       orvane-fbb [--spool DIR] [--user USER] --own-import\n"
    "Answers the QSL request in TEMPFILE, written by the LinFBB board, with orvane\n"
    "in the spool directory (default " QSL_SPOOL_DIR "),\n"
    "as USER (default " QSL_SERVER_USER ") when started as root, and deletes TEMPFILE\n"
    "when it is one of the board's l_servNN.in files. When the request cannot be\n"
    "answered, or orvane is still running after the time limit (default 0.5, in\n"
    "seconds), the station that asked and the board's sysop are told through the\n"
    "board's import file MAIL.IN in the spool directory.\n"
    "With --own-import, while the QSL server is connected, moves the messages of\n"
    "the board's own import file (the import line of fbb.conf that\n"
    "qsl-bureau-connect made a comment) to the end of MAIL.IN, written as USER,\n"
    "under the board's lock of each file (qsl-bureau-import.service).\n";

// orvane beside this program (the build tree), else the installed one.
std::string DefaultOrvane() {
  char self[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length; on
  // failure n is -1 and the installed program is taken.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    // The +1 keeps the last slash: /opt/x/orvane-fbb gives /opt/x/orvane.
    std::string beside = path.substr(0, path.rfind('/') + 1) + "orvane";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return QSL_ORVANE_PROGRAM;
}

}  // namespace

int main(int argc, char** argv) {
  // Orvane starts empty to mean not given; the search for the default waits until the arguments
  // are read.
  board::ServerSettings settings{QSL_SPOOL_DIR, QSL_SERVER_USER, "", board::FbbConfPath()};
  std::string request;
  bool own_import = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option that needs a value but stands last fails its own branch and, as it starts with a
    // dash, ends in the usage message with status 2.
    bool has_value = i + 1 < argc;
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "orvane-fbb 1.2\n";
      return 0;
    } else if (arg == "--own-import") {
      own_import = true;
    } else if (arg == "--spool" && has_value) {
      settings.SpoolDir = argv[++i];
    } else if (arg == "--user" && has_value) {
      settings.User = argv[++i];
    } else if (arg == "--orvane" && has_value) {
      settings.Orvane = argv[++i];
    } else if (arg == "--time-limit" && has_value) {
      if (!board::ParseTimeLimit(argv[++i], &settings.TimeLimitMillis)) {
        std::cerr << kUsage;
        return 2;
      }
    } else if (request.empty() && !arg.empty() && arg[0] != '-') {
      // Only one file name fits: a second one finds request filled and goes to the usage branch,
      // as does an empty argument.
      request = arg;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // The two ways of running exclude each other: --own-import takes no TEMPFILE, and a run without
  // it needs one; either mistake ends in status 2 below.
  if (own_import && request.empty()) {
    return board::RelayOwnImport({settings.SpoolDir, settings.User, settings.FbbConf}, std::cerr);
  }
  if (request.empty() || own_import) {
    std::cerr << kUsage;
    return 2;
  }
  if (settings.Orvane.empty()) settings.Orvane = DefaultOrvane();
  return board::RunServer(settings, request, std::cerr);
}
