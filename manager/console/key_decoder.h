// Turns the bytes a terminal sends for its keys into the PC key codes.
//
// A terminal sends a key without a character as an escape sequence (ESC [,
// ESC O or a sequence its terminfo entry names), and Alt with a key as ESC
// followed by that key. A lone ESC is the Esc key. The two are told apart
// the way mature terminal programs do it: ESC followed at once by more
// bytes (before the escape delay runs out) starts a sequence or an Alt
// chord; ESC with nothing after it within the delay is Esc. ESC followed by
// a control character or by another ESC is Esc, and the byte after it is a
// key of its own, so that Esc typed ahead before Enter, or twice, stays Esc.
//
// Every sequence that stands for no key of the PC's is still an extended
// key (kOtherKey), never a run of ordinary characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// Scan code of an extended key the PC has no code for (a mouse report, a
// key with Meta, an unknown sequence).
constexpr int16_t kOtherKey = -255;
// Result of Next for a typed character the screen's character set has no
// byte for: refused with the bell.
constexpr int16_t kRefusedCharacter = 0;

class KeyDecoder {
 public:
  // `utf8`: the terminal sends characters in UTF-8; otherwise each byte
  // above 127 is a Latin-1 character.
  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  // A sequence of the terminal's own (from its terminfo entry) for a key
  // code; it wins over the general grammar of escape sequences.
  void AddSequence(std::string_view bytes, int16_t code);

  void Feed(std::string_view bytes) { pending_.append(bytes); }

  // The next key from the bytes fed, or nothing when they hold no whole key
  // yet. `timed_out`: no byte came within the escape delay after the last
  // one, so a lone ESC is Esc and an unfinished sequence is taken as it
  // stands. kRefusedCharacter for a character that has no code page 437
  // byte.
  std::optional<int16_t> Next(bool timed_out);

  // Bytes are held back as the start of a sequence or of a character.
  bool Holding() const { return !pending_.empty(); }

 private:
  struct Decoded {
    size_t length = 0;  // 0: not enough bytes yet
    int16_t code = 0;
  };
  Decoded DecodeAt(size_t at, bool timed_out) const;
  Decoded DecodeEscape(size_t at, bool timed_out) const;
  Decoded DecodeCharacter(size_t at, bool timed_out) const;

  bool utf8_;
  std::string pending_;
  std::vector<std::pair<std::string, int16_t>> sequences_;
};

}  // namespace console
