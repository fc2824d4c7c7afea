// orvane-notices: tells the stations that asked the QSL server, once, when
// more cards have arrived for them.
#include <iostream>
#include <string>
#include <vector>

#include "notices/run.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  notices::NoticeOptions options;
  std::string error;
  if (!notices::ParseArguments(args, &options, &error)) {
    std::cerr << "orvane-notices: " << error << "\n" << notices::UsageText();
    return notices::kUsage;
  }
  if (options.Help) {
    std::cout << notices::UsageText();
    return 0;
  }
  if (options.Version) {
    std::cout << notices::VersionText();
    return 0;
  }
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(".");
  return notices::RunNotices(*env, options, std::cout, std::cerr);
}
