// orvane-bulletin: posts the month's list of the callsigns with QSL cards
// waiting at the bureau as a bulletin on the packet board.
#include "scheduled/command_line.h"
#include "bulletin/run.h"

int main(int argc, char** argv) {
  return scheduled::ProgramMain(argc, argv, "orvane-bulletin", bulletin::ParseArguments, bulletin::UsageText,
                               bulletin::VersionText, bulletin::RunBulletin);
}
