/*
 * Gives the fuzz targets one station to share, and the means to split an input and judge a text as
 * the board would. The station is built once and emptied on each request, which spares a new
 * directory per input. Fail prints the broken invariant and aborts, which the fuzzer records as a
 * crash.
 */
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

// Parts count from 0, and one that is not there is empty: with a single separator, index 1 is the
// rest and index 2 is "".
std::string Part(std::string_view input, int index) {
  for (int i = 0; i < index; ++i) {
    size_t cut = input.find(kSeparator);
    if (cut == std::string_view::npos) return "";
    input.remove_prefix(cut + kSeparator.size());
  }
  return std::string(input.substr(0, input.find(kSeparator)));
}

namespace {

bool EndsOrDiscards(std::string_view piece) {
  if (piece.size() < 3 || piece[0] != '/') return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  std::string head{upper(piece[1]), upper(piece[2])};
  return head == "EX" || head == "AB";
}

}  // namespace

bool EndsOrDiscardsAnywhere(std::string_view line) {
  for (size_t at = 0; at < line.size(); at += 79) {
    if (EndsOrDiscards(line.substr(at))) return true;
  }
  return false;
}

std::vector<std::string> BoardLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  // A closing line end opens one more line, dropped here: "a\r\n" gives one line, not two.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz
