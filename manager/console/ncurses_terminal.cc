#include "manager/console/ncurses_terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
#undef lines
#undef columns

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "manager/console/cp437.h"

namespace console {

namespace {

constexpr char kTooSmallNotice[] = "Please make this window at least 80 columns wide and 25 rows high.";
// In long work the terminal is brought up to date at most this often.
constexpr int64_t kFrameNanos = 40'000'000;
constexpr int kEscapeDelayMillis = 25;

// PC colour numbers (blue is 1, red 4) in curses order (red is 1, blue 4).
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int64_t MonotonicNanos() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
  return value;
}

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// The terminal modes found at start, and everything needed to paint the
// last screen again on the terminal's ordinary screen when the program
// ends, prepared in advance so that a fatal signal handler can do it with
// plain writes: ncurses works on the alternate screen, which the terminal
// drops when it is left.
struct ExitPainter {
  bool active = false;
  struct termios modes;
  std::string reset;  // attributes off, cursor shown, keypad off, leave the alternate screen
  std::string clear;
  std::string plain;  // attributes off
  std::array<std::string, 256> look;
  std::array<std::string, 256> glyph;
  std::array<std::string, kRows * kColumns> move;
  bool skip_last_cell = false;  // writing there would scroll the terminal
  const Screen* screen = nullptr;
  char buffer[96 * 1024];
};
ExitPainter painter;

void WriteAll(const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// Paints painter.screen with plain writes: no allocation, no locks.
void PaintLastScreen() {
  const Screen* screen = painter.screen;
  if (screen == nullptr) return;
  size_t used = 0;
  auto add = [&](const std::string& text) {
    if (used + text.size() > sizeof painter.buffer) {
      WriteAll(painter.buffer, used);
      used = 0;
    }
    std::memcpy(painter.buffer + used, text.data(), text.size());
    used += text.size();
  };
  add(painter.clear);
  for (int row = 1; row <= kRows; ++row) {
    add(painter.move[(row - 1) * kColumns]);
    int attribute = -1;
    for (int column = 1; column <= kColumns; ++column) {
      if (row == kRows && column == kColumns && painter.skip_last_cell) break;
      const Cell cell = screen->At(row, column);
      if (cell.attribute != attribute) {
        attribute = cell.attribute;
        add(painter.look[attribute]);
      }
      add(painter.glyph[cell.character]);
    }
  }
  add(painter.plain);
  const int row = std::clamp(screen->cursor_row, 1, kRows), column = std::clamp(screen->cursor_column, 1, kColumns);
  add(painter.move[(row - 1) * kColumns + (column - 1)]);
  WriteAll(painter.buffer, used);
}

const int kFatalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Puts the terminal back as it was, but for the last screen, and dies of
// the signal as it would have.
void OnFatalSignal(int signal_number) {
  if (painter.active) {
    painter.active = false;
    WriteAll(painter.reset.data(), painter.reset.size());
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &painter.modes);
    PaintLastScreen();
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

class NcursesTerminal;
NcursesTerminal* the_terminal = nullptr;
void RestoreAtExit();

class NcursesTerminal : public Terminal {
 public:
  bool Start() {
    ::setlocale(LC_CTYPE, "");
    glyphs_ = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
    tcgetattr(STDIN_FILENO, &painter.modes);
    set_escdelay(kEscapeDelayMillis);
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) return false;
    if (Capability("cup").empty()) {  // a terminal that cannot place text
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
      return false;
    }
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    curs_set(1);
    SetUpColours();
    PrepareExitPainter();
    painter.active = true;
    the_terminal = this;
    for (int s : kFatalSignals) ::signal(s, OnFatalSignal);
    std::atexit(RestoreAtExit);
    return true;
  }

  ~NcursesTerminal() override { Restore(); }

  // Leaves the terminal as the program found it, but for the last screen
  // and the cursor, which stay where the program put them.
  void Restore() {
    if (screen_ == nullptr) return;
    for (int s : kFatalSignals) ::signal(s, SIG_DFL);
    painter.active = false;
    endwin();
    std::fflush(stdout);
    PaintLastScreen();
    painter.screen = nullptr;
    delscreen(screen_);
    screen_ = nullptr;
    the_terminal = nullptr;
  }

  void Show(const Screen& screen, bool waiting) override {
    last_ = &screen;
    const int64_t now = MonotonicNanos();
    if (!waiting && now - last_frame_ < kFrameNanos) return;
    last_frame_ = now;
    Render(screen);
  }

  int16_t PollKey() override {
    if (pending_.empty()) {
      wtimeout(stdscr, 0);
      while (pending_.empty() && ReadOne()) {
      }
    }
    if (pending_.empty()) return 0;
    const int16_t key = pending_.front();
    pending_.pop_front();
    return key;
  }

  void WaitForKey() override {
    wtimeout(stdscr, -1);
    int failed_reads = 0;
    while (pending_.empty()) {
      if (ReadOne()) {
        failed_reads = 0;
      } else if (++failed_reads > 100 || TerminalGone()) {
        // Nothing will ever be typed: end as a hang-up does, instead of
        // spinning on a terminal that is not there.
        Restore();
        ::raise(SIGHUP);
        std::_Exit(1);
      }
    }
  }

  void Bell() override { beep(); }
  bool HasColours() override { return colours_ != ColourMode::kNone; }

 private:
  enum class ColourMode { kNone, kEight, kSixteen };

  void SetUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    colours_ = COLORS >= 16 && COLOR_PAIRS > 128 ? ColourMode::kSixteen : ColourMode::kEight;
    const int foregrounds = colours_ == ColourMode::kSixteen ? 16 : 8;
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < foregrounds; ++foreground) {
        const short pair = PairOf(foreground, background);
        if (pair == 0) continue;
        const short colour = kCursesColour[foreground & 7] + (foreground & 8);
        init_pair(pair, colour, kCursesColour[background]);
      }
    }
  }

  short PairOf(int foreground, int background) const {
    if (colours_ == ColourMode::kSixteen) return static_cast<short>(1 + foreground + 16 * background);
    const int index = (foreground & 7) + 8 * background;
    if (COLOR_PAIRS > 64) return static_cast<short>(1 + index);
    // Only 64 pairs, pair 0 fixed as the terminal's default: let it stand
    // for light grey on black and give its number to black on black.
    return static_cast<short>(index == 7 ? 0 : index == 0 ? 7 : index);
  }

  void Look(uint8_t attribute, attr_t* look, short* pair) const {
    const int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
    *look = (attribute & 0x80) ? A_BLINK : A_NORMAL;
    *pair = 0;
    switch (colours_) {
      case ColourMode::kSixteen: *pair = PairOf(foreground, background); break;
      case ColourMode::kEight:
        *pair = PairOf(foreground, background);
        if (foreground & 8) *look |= A_BOLD;
        break;
      case ColourMode::kNone:
        // As on a monochrome adapter: a light grey background is reverse
        // video, a bright foreground is intense.
        if (background == 7) *look |= A_REVERSE;
        if (foreground & 8) *look |= A_BOLD;
        break;
    }
  }

  void PrepareExitPainter() {
    painter.reset = Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
    painter.clear = Capability("clear");
    painter.plain = Capability("sgr0");
    const std::string setaf = Capability("setaf"), setab = Capability("setab");
    for (int attribute = 0; attribute < 256; ++attribute) {
      attr_t look;
      short pair;
      Look(static_cast<uint8_t>(attribute), &look, &pair);
      std::string sgr = painter.plain;
      if (look & A_BOLD) sgr += Capability("bold");
      if (look & A_BLINK) sgr += Capability("blink");
      if (look & A_REVERSE) sgr += Capability("rev");
      if (colours_ != ColourMode::kNone && !setaf.empty() && !setab.empty()) {
        short foreground, background;
        pair_content(pair, &foreground, &background);
        if (pair == 0) foreground = COLOR_WHITE, background = COLOR_BLACK;
        sgr += tiparm(setaf.c_str(), foreground);
        sgr += tiparm(setab.c_str(), background);
      }
      painter.look[attribute] = sgr;
      painter.glyph[attribute] = glyphs_ ? Utf8(Cp437Glyph(static_cast<uint8_t>(attribute)))
                                         : std::string(1, Cp437StandIn(static_cast<uint8_t>(attribute)));
    }
    const std::string cup = Capability("cup");
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        painter.move[row * kColumns + column] = cup.empty() ? "" : tiparm(cup.c_str(), row, column);
      }
    }
    painter.skip_last_cell = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  }

  void DrawCell(int row, int column, Cell cell) {
    attr_t look;
    short pair;
    Look(cell.attribute, &look, &pair);
    wchar_t text[2] = {glyphs_ ? static_cast<wchar_t>(Cp437Glyph(cell.character))
                               : static_cast<wchar_t>(Cp437StandIn(cell.character)),
                       0};
    cchar_t shown;
    setcchar(&shown, text, look, pair, nullptr);
    mvwadd_wch(stdscr, row - 1, column - 1, &shown);
  }

  // Sends what changed since the last frame; ncurses sends only the cells
  // that differ from what the terminal shows.
  void Render(const Screen& screen) {
    int height, width;
    getmaxyx(stdscr, height, width);
    if (height < kRows || width < kColumns) {
      if (!notice_shown_) {
        werase(stdscr);
        ShowNotice(height, width);
        notice_shown_ = true;
        drawn_valid_ = false;
      }
      wrefresh(stdscr);
      return;
    }
    if (notice_shown_) {
      werase(stdscr);
      notice_shown_ = false;
    }
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const Cell cell = screen.At(row, column);
        if (!drawn_valid_ || !(drawn_.At(row, column) == cell)) DrawCell(row, column, cell);
      }
    }
    drawn_.cells = screen.cells;
    drawn_.cursor_row = std::clamp(screen.cursor_row, 1, kRows);
    drawn_.cursor_column = std::clamp(screen.cursor_column, 1, kColumns);
    drawn_valid_ = true;
    painter.screen = &drawn_;
    wmove(stdscr, drawn_.cursor_row - 1, drawn_.cursor_column - 1);
    wrefresh(stdscr);
  }

  // The notice in rows of at most `width` characters, broken between words,
  // so that a narrow window still shows all of it.
  static void ShowNotice(int height, int width) {
    std::string_view rest = kTooSmallNotice;
    for (int row = 0; row < height && width > 0 && !rest.empty(); ++row) {
      size_t take = rest.size();
      if (take > static_cast<size_t>(width)) {
        const size_t blank = rest.rfind(' ', static_cast<size_t>(width));
        take = blank == std::string_view::npos || blank == 0 ? static_cast<size_t>(width) : blank;
      }
      mvwaddnstr(stdscr, row, 0, rest.data(), static_cast<int>(take));
      rest.remove_prefix(take);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }

  static bool TerminalGone() {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) < 0 || (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  // Reads one key from ncurses (waiting as wtimeout says) and queues its
  // code. False when none came.
  bool ReadOne() {
    wint_t c;
    const int status = wget_wch(stdscr, &c);
    if (status == ERR) return false;
    if (status == KEY_CODE_YES) {
      if (c == KEY_RESIZE) {
        drawn_valid_ = false;
        notice_shown_ = false;
        clearok(curscr, TRUE);
        if (last_ != nullptr) Render(*last_);
        return true;
      }
      if (int16_t code = ExtendedKey(c)) Deliver(code);
      return true;
    }
    if (c == 127) {
      Deliver(keys::kBackspace);  // what the Backspace key sends
    } else if (c == 0) {
      // Ctrl-Space and the like: no PC key code
    } else if (std::optional<uint8_t> byte = Cp437FromUnicode(static_cast<char32_t>(c))) {
      Deliver(*byte);
    } else {
      beep();  // a character the screen's character set does not have
    }
    return true;
  }

  void Deliver(int16_t code) {
    // Keys typed while the window is too small to see are not acted on,
    // but for Ctrl-C, which must still end a typed line and the program.
    if (notice_shown_ && code != keys::kCtrlC) {
      beep();
      return;
    }
    pending_.push_back(code);
  }

  static int16_t ExtendedKey(wint_t c) {
    switch (c) {
      case KEY_UP: return keys::kUp;
      case KEY_DOWN: return keys::kDown;
      case KEY_LEFT: return keys::kLeft;
      case KEY_RIGHT: return keys::kRight;
      case KEY_HOME: case KEY_A1: return keys::kHome;
      case KEY_END: case KEY_C1: return keys::kEnd;
      case KEY_PPAGE: case KEY_A3: return keys::kPageUp;
      case KEY_NPAGE: case KEY_C3: return keys::kPageDown;
      case KEY_IC: return keys::kInsert;
      case KEY_DC: return keys::kDelete;
      case KEY_B2: return -76;
      case KEY_BTAB: return -15;
      case KEY_ENTER: return keys::kEnter;
      case KEY_BACKSPACE: return keys::kBackspace;
      case KEY_F(11): return -133;
      case KEY_F(12): return -134;
      default:
        if (c >= static_cast<wint_t>(KEY_F(1)) && c <= static_cast<wint_t>(KEY_F(10))) {
          return static_cast<int16_t>(keys::kF1 - static_cast<int>(c - KEY_F(1)));
        }
        return 0;
    }
  }

  SCREEN* screen_ = nullptr;
  bool glyphs_ = false;
  ColourMode colours_ = ColourMode::kNone;
  const Screen* last_ = nullptr;
  Screen drawn_;
  bool drawn_valid_ = false;
  bool notice_shown_ = false;
  int64_t last_frame_ = 0;
  std::deque<int16_t> pending_;
};

void RestoreAtExit() {
  if (the_terminal != nullptr) the_terminal->Restore();
}


}  // namespace

std::unique_ptr<Terminal> NewNcursesTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("kastryn: standard input and output must be a terminal\n", stderr);
    return nullptr;
  }
  if (the_terminal != nullptr) return nullptr;
  auto terminal = std::make_unique<NcursesTerminal>();
  if (!terminal->Start()) {
    std::fputs("kastryn: this terminal cannot show a full screen (is TERM set?)\n", stderr);
    return nullptr;
  }
  return terminal;
}

}  // namespace console
