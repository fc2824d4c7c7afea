// The screen frame, centring, the progress line and the keyboard waits
// that every screen of the manager shares.
#include <climits>

#include "database/text.h"
#include "manager/console/console.h"
#include "manager/manager.h"

namespace manager {

std::string CentreText(std::string_view text, int width) {
  int blanks = (width - static_cast<int>(text.size())) / 2;
  std::string out(static_cast<size_t>(blanks > 0 ? blanks : 0), ' ');
  out += text;
  return out;
}

void Manager::DrawScreenFrame() {
  console_.SetColour(7, 1);
  console_.ClearScreen();
  console_.ConsoleLine(CentreText(UiText(1), 80));
  console_.ConsoleLine("");
}

// The progress text of entry i, written whole.
void Manager::WriteProgress(int32_t i) {
  int32_t p = i * 10000 / state_.EntryCount;
  if (p > 10000) p = 10000;
  progress_ = {state_.EntryCount, i,
               p == 10000 ? INT32_MAX
                          : static_cast<int32_t>((static_cast<int64_t>(p + 1) * state_.EntryCount + 9999) / 10000)};
  // The text is made in place: a blank for the sign, the whole percent,
  // a full stop, two digits and "%".
  const std::string& caption = UiText(19);
  progress_text_.resize(caption.size() + 9);
  char* out = progress_text_.data();
  caption.copy(out, caption.size());
  out += caption.size();
  *out++ = ' ';
  const int32_t whole = p / 100;
  if (whole >= 100) *out++ = '1';
  if (whole >= 10) *out++ = static_cast<char>('0' + whole / 10 % 10);
  *out++ = static_cast<char>('0' + whole % 10);
  *out++ = '.';
  *out++ = static_cast<char>('0' + p % 100 / 10);
  *out++ = static_cast<char>('0' + p % 10);
  *out++ = '%';
  console_.PrintAt(std::string_view(progress_text_.data(), static_cast<size_t>(out - progress_text_.data())), 24, 1);
}

void Manager::WaitForSpace() {
  console_.ConsoleWrite(CentreText(UiText(11), 80));
  WaitForKeyIn(" ");
}

int16_t Manager::WaitForKeyIn(std::string_view keys) {
  for (;;) {
    std::string key = database::UpperCase(console_.WaitKeyText());
    if (int at = database::Pos(key, keys)) return static_cast<int16_t>(at);
  }
}

}  // namespace manager
