// orvane-bulletin: posts the month's list of the callsigns with QSL cards
// waiting at the bureau as a bulletin on the packet board.
#include "bulletin/command_line.h"
#include "bulletin/run.h"

int main(int argc, char** argv) {
  return bulletin::ProgramMain(argc, argv, "orvane-bulletin", bulletin::ParseArguments, bulletin::UsageText,
                               bulletin::VersionText, bulletin::RunBulletin);
}
