// The screen frame, centring, the progress line and the keyboard waits
// that every screen of the manager shares.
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

void Manager::ShowProgress(int32_t i) {
  int32_t p = i * 10000 / state_.EntryCount;
  if (p > 10000) p = 10000;
  // Called once per entry of long loops: the text is built in place.
  char digits[8];
  int n = 0;
  for (int32_t whole = p / 100; n == 0 || whole > 0; whole /= 10) digits[n++] = static_cast<char>('0' + whole % 10);
  progress_text_.assign(UiText(19)).push_back(' ');
  while (n > 0) progress_text_.push_back(digits[--n]);
  const char fraction[] = {'.', static_cast<char>('0' + p % 100 / 10), static_cast<char>('0' + p % 10), '%'};
  progress_text_.append(fraction, sizeof fraction);
  console_.PrintAt(progress_text_, 24, 1);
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
