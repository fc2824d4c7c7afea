// A headless terminal for tests: keys come from a script, bells are
// counted, and the screens shown while waiting for a key can be kept.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "manager/console/console.h"

namespace console::testing {

// Thrown when the program waits for a key and the script has none left, or
// polls an empty script again and again: a test or a fuzzer ends instead of
// hanging.
class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the key script is exhausted") {}
};

// Code of a script step at which PollKey finds no key waiting, once.
constexpr int16_t kNoKeyYet = 0;
// Code of a script step at which the terminal hangs up: from then on no key
// comes, and End throws HungUp.
constexpr int16_t kHangUp = INT16_MIN;

// Thrown by End: the program ended after a hang-up.
class HungUp : public std::runtime_error {
 public:
  HungUp() : std::runtime_error("the terminal hung up") {}
};

class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(bool colours = true) : colours_(colours) {}

  // Adds key codes to the end of the script.
  ScriptedTerminal& Keys(std::initializer_list<int16_t> codes);
  ScriptedTerminal& Key(int16_t code) { return Keys({code}); }
  // Adds each byte of `text` as an ordinary key (code page 437, 1 to 255).
  ScriptedTerminal& Type(std::string_view text);
  // Type(text), then Enter.
  ScriptedTerminal& TypeLine(std::string_view text);

  size_t KeysLeft() const { return script_.size(); }
  int bells() const { return bells_; }
  int waits() const { return waits_; }
  // Updates forced because the program was about to wait for a key.
  int waiting_shows() const { return waiting_shows_; }
  int shows() const { return shows_; }

  // When set, a copy of the screen is kept at every wait for a key.
  bool record_screens = false;
  const std::vector<Screen>& screens() const { return screens_; }

  // Consecutive polls of an empty script after which ScriptExhausted is
  // thrown.
  int empty_poll_limit = 10000;

  void Show(const Screen& screen, bool waiting) override;
  int16_t PollKey() override;
  void WaitForKey() override;
  void Bell() override { ++bells_; }
  bool HasColours() override { return colours_; }
  bool Ending() override { return hung_up_; }
  void End() override { throw HungUp(); }

 private:
  bool colours_;
  bool hung_up_ = false;
  std::deque<int16_t> script_;
  int bells_ = 0;
  int waits_ = 0;
  int shows_ = 0;
  int waiting_shows_ = 0;
  int empty_polls_ = 0;
  std::vector<Screen> screens_;
};

}  // namespace console::testing
