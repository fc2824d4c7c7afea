// orvane-notices: tells the stations that asked the QSL server, once, when
// more cards have arrived for them.
#include "scheduled/command_line.h"
#include "notices/run.h"

int main(int argc, char** argv) {
  return scheduled::ProgramMain(argc, argv, "orvane-notices", notices::ParseArguments, notices::UsageText,
                               notices::VersionText, notices::RunNotices);
}
