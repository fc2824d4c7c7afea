#include "tests/fuzz/fuzz_station.h"

#include <unistd.h>

#include <cstdio>

namespace fuzz {

void FuzzStation::Clear() {
  for (const std::string& name : dir.List()) ::unlink(dir.File(name).c_str());
  env.fault = platform::testing::Fault::kNone;
}

FuzzStation& Station() {
  static FuzzStation station;  // its directory goes at the process's end
  station.Clear();
  return station;
}

std::string Part(std::string_view input, int index) {
  for (int i = 0; i < index; ++i) {
    size_t cut = input.find(kSeparator);
    if (cut == std::string_view::npos) return "";
    input.remove_prefix(cut + kSeparator.size());
  }
  return std::string(input.substr(0, input.find(kSeparator)));
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz
