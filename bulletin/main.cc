// orvane-bulletin: posts the month's list of the callsigns with QSL cards
// waiting at the bureau as a bulletin on the packet board.
#include <iostream>
#include <string>
#include <vector>

#include "bulletin/run.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bulletin::BulletinOptions options;
  std::string error;
  if (!bulletin::ParseArguments(args, &options, &error)) {
    std::cerr << "orvane-bulletin: " << error << "\n" << bulletin::UsageText();
    return bulletin::kUsage;
  }
  if (options.Help) {
    std::cout << bulletin::UsageText();
    return 0;
  }
  if (options.Version) {
    std::cout << bulletin::VersionText();
    return 0;
  }
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(".");
  return bulletin::RunBulletin(*env, options, std::cout, std::cerr);
}
