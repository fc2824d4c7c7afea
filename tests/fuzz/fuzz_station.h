// One station directory per fuzzing process, emptied before every input,
// so that each run does only a little file work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/test_env.h"

namespace fuzz {

class FuzzStation {
 public:
  platform::testing::TempDir dir;
  platform::testing::TestEnv env{dir};

  // Removes every file left by the previous input.
  void Clear();
};

FuzzStation& Station();

// A fuzz input seen as text.
inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut into `n` parts at kSeparator; missing parts are empty.
inline constexpr std::string_view kSeparator = "\n%%\n";
std::string Part(std::string_view input, int index);

// Text for MAIL.IN as the board reads it: CRs dropped, lines split at LF.
std::vector<std::string> BoardLines(std::string_view text);

// Whether the board takes `line` for the end ("/EX") or the discard
// ("/AB") of its message: it reads a line in pieces of 79 bytes and checks
// each piece as it checks the start of a line.
bool EndsOrDiscardsAnywhere(std::string_view line);

// An invariant broken: reported on stderr, then the process aborts so
// that the fuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace fuzz
