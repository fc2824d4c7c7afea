// qsl-bureau-restore: puts a day's copy of the bureau's database and of the
// stations that asked back in place, or lists the days kept.
#include <iostream>
#include <string>
#include <vector>

#include "backup/places.h"
#include "backup/run.h"

int main(int argc, char** argv) {
  return backup::RestoreCommand(std::vector<std::string>(argv + 1, argv + argc), backup::InstalledPlaces(),
                                std::cout, std::cerr);
}
