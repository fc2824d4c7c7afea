// Any bytes from the terminal's keyboard through the key decoder: every
// byte ends up in a key once the escape delay has run out, every key is a
// PC key code, and bytes that arrive in pieces (each piece before the delay
// runs out) give the same keys as the same bytes at once.
#include <vector>

#include "manager/console/key_decoder.h"
#include "tests/fuzz/fuzz_station.h"

namespace {

std::vector<int16_t> Keys(std::string_view bytes, size_t piece, bool utf8) {
  console::KeyDecoder decoder(utf8);
  decoder.AddSequence("\x1b[[A", -59);
  decoder.AddSequence("\x1bOP", -59);
  std::vector<int16_t> keys;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    decoder.Feed(bytes.substr(at, piece));
    while (std::optional<int16_t> key = decoder.Next(false)) keys.push_back(*key);
  }
  while (std::optional<int16_t> key = decoder.Next(true)) keys.push_back(*key);
  fuzz::Check(!decoder.Holding(), "bytes are left over after the escape delay");
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool utf8 = data[0] & 1;
  const size_t piece = 1 + data[0] / 2 % 7;
  const std::string_view bytes = fuzz::Bytes(data + 1, size - 1);
  const std::vector<int16_t> whole = Keys(bytes, bytes.size() + 1, utf8);
  for (int16_t key : whole) fuzz::Check(key >= -255 && key <= 255, "a key code outside the PC's");
  fuzz::Check(whole.size() <= bytes.size(), "more keys than bytes");
  fuzz::Check(Keys(bytes, piece, utf8) == whole, "bytes in pieces give other keys than at once");
  return 0;
}
