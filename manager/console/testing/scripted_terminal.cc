/*
 * Plays keys from one queue: the script builders append at its back, PollKey takes from its front,
 * and WaitForKey leaves a waiting key there for the next poll.
 */
#include "manager/console/testing/scripted_terminal.h"

namespace console::testing {

ScriptedTerminal& ScriptedTerminal::Keys(std::initializer_list<int16_t> codes) {
  script_.insert(script_.end(), codes.begin(), codes.end());
  return *this;
}

ScriptedTerminal& ScriptedTerminal::Type(std::string_view text) {
  // Where char is signed, the cast keeps high bytes positive: 0xE1 is queued as 225, not -31,
  // since negative codes stand for special keys.
  for (char c : text) script_.push_back(static_cast<uint8_t>(c));
  return *this;
}

ScriptedTerminal& ScriptedTerminal::TypeLine(std::string_view text) {
  Type(text);
  return Key(keys::kEnter);
}

void ScriptedTerminal::Show(const Screen& screen, bool waiting) {
  ++shows_;
  if (!waiting) return;
  ++waiting_shows_;
  if (record_screens) screens_.push_back(screen);
}

int16_t ScriptedTerminal::PollKey() {
  if (!hung_up_ && !script_.empty() && script_.front() == kHangUp) {
    script_.pop_front();
    hung_up_ = true;
  }
  if (hung_up_) return 0;
  if (script_.empty()) {
    // With the limit at 10000, the 10001st empty poll in a row throws.
    if (++empty_polls_ > empty_poll_limit) throw ScriptExhausted();
    return 0;
  }
  empty_polls_ = 0;
  const int16_t key = script_.front();
  script_.pop_front();
  return key;
}

void ScriptedTerminal::WaitForKey() {
  ++waits_;
  if (hung_up_) return;
  // A pause step stands for time passing: the wait ends with it.
  if (!script_.empty() && script_.front() == kNoKeyYet) {
    script_.pop_front();
    return;
  }
  // A hang-up step in front also ends the wait; the next PollKey acts on it.
  if (script_.empty()) throw ScriptExhausted();
}

}  // namespace console::testing
