// qsl-bureau-backup: today's copy of the bureau's database and of the
// stations that asked, run daily by its timer as root.
#include <iostream>
#include <string>
#include <vector>

#include "backup/places.h"
#include "backup/run.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  // Names are absolute: the Env's directory is none of the bureau's.
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv("/");
  return backup::BackupCommand(*env, std::vector<std::string>(argv + 1, argv + argc), backup::InstalledPlaces(),
                                backup::TodayName(), std::cout, std::cerr);
}
