#include "manager/console/ncurses_terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
#undef lines
#undef columns

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "database/cp437.h"
#include "manager/console/key_decoder.h"

namespace console {

namespace {

constexpr char kTooSmallNotice[] = "Please make this window at least 80 columns wide and 25 rows high.";
// In long work the terminal is brought up to date at most this often.
constexpr int64_t kFrameNanos = 40'000'000;
// ESC followed by another byte within this time is a sequence or an Alt
// chord; ESC alone is Esc.
constexpr int64_t kEscapeDelayNanos = 25'000'000;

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
  std::string clear_below;  // from the cursor to the end of the screen
  std::string line_end = "\r\n";
  std::array<std::string, 256> look;
  std::array<std::string, 256> glyph;
  std::array<std::string, kRows> move;  // to the start of each row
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
    add(painter.move[row - 1]);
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
  // The shell's prompt goes to the start of a fresh line below the last
  // row that shows anything; the blank rows under it are given back to the
  // terminal's own colours. When the last row of the screen is in use, the
  // terminal scrolls up one row (or goes on below it in a taller window).
  add(painter.plain);
  int last_used = 0;
  for (int row = kRows; row >= 1 && last_used == 0; --row) {
    for (int column = 1; column <= kColumns; ++column) {
      const uint8_t c = screen->At(row, column).character;
      if (c != ' ' && c != 0 && c != 0xFF) {
        last_used = row;
        break;
      }
    }
  }
  if (last_used < kRows) {
    add(painter.move[last_used]);
    add(painter.clear_below);
  } else {
    add(painter.move[kRows - 1]);
    add(painter.line_end);
  }
  WriteAll(painter.buffer, used);
}

// Signals that end the program at once; SIGHUP and SIGTERM instead ask
// for an orderly end at the next wait for a key (see Ending).
const int kFatalSignals[] = {SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int kEndSignals[] = {SIGHUP, SIGTERM};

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

// What the signal handlers tell the key wait: the signal that asks the
// program to end, and a change of the window's size. A byte on the wake
// pipe ends a wait that is under way.
volatile sig_atomic_t end_signal = 0;
volatile sig_atomic_t window_resized = 0;
int wake_pipe[2] = {-1, -1};

void Wake() {
  const int saved = errno;
  if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], "", 1);
  errno = saved;
}

void OnEndSignal(int signal_number) {
  if (end_signal == 0) end_signal = signal_number;
  Wake();
}

void OnResize(int) {
  window_resized = 1;
  Wake();
}

void Catch(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

bool MakeWakePipe() {
  if (wake_pipe[0] >= 0) return true;
  if (::pipe(wake_pipe) != 0) return false;
  for (int fd : wake_pipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

// The keys of the terminal's terminfo entry that are keys of the PC.
struct TerminfoKey {
  const char* capability;
  int16_t code;
};
constexpr TerminfoKey kTerminfoKeys[] = {
    {"kcuu1", keys::kUp},       {"kcud1", keys::kDown},   {"kcub1", keys::kLeft},     {"kcuf1", keys::kRight},
    {"khome", keys::kHome},     {"kend", keys::kEnd},     {"kpp", keys::kPageUp},     {"knp", keys::kPageDown},
    {"kich1", keys::kInsert},   {"kdch1", keys::kDelete}, {"ka1", keys::kHome},       {"ka3", keys::kPageUp},
    {"kc1", keys::kEnd},        {"kc3", keys::kPageDown}, {"kb2", -76},               {"kcbt", -15},
    {"kent", keys::kEnter},     {"kf1", -59},             {"kf2", -60},               {"kf3", -61},
    {"kf4", -62},               {"kf5", -63},             {"kf6", -64},               {"kf7", -65},
    {"kf8", -66},               {"kf9", -67},             {"kf10", -68},              {"kf11", -133},
    {"kf12", -134},
};

class NcursesTerminal;
NcursesTerminal* the_terminal = nullptr;
void RestoreAtExit();

class NcursesTerminal : public Terminal {
 public:
  bool Start() {
    ::setlocale(LC_CTYPE, "");
    glyphs_ = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
    decoder_ = KeyDecoder(glyphs_);
    if (!TakeKeyboard()) return false;
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr || Capability("cup").empty()) {  // no terminal, or one that cannot place text
      if (screen_ != nullptr) {
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
      }
      tcsetattr(STDIN_FILENO, TCSANOW, &painter.modes);
      return false;
    }
    // ncurses took the keyboard's raw modes for the shell's: give it the
    // shell's own, which it puts back when the program is suspended.
    tcsetattr(STDIN_FILENO, TCSANOW, &painter.modes);
    def_shell_mode();
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes_);
    // Keys are read and decoded here, not by ncurses, which must not hold
    // back output while keys wait.
    typeahead(-1);
    raw();
    noecho();
    nonl();
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    curs_set(1);
    SetUpColours();
    for (const TerminfoKey& key : kTerminfoKeys) decoder_.AddSequence(Capability(key.capability), key.code);
    PrepareExitPainter();
    // The first frame of long work comes a frame's time after the start:
    // a load quicker than that shows the main menu as the first screen.
    last_frame_ = last_check_ = MonotonicNanos();
    painter.active = true;
    the_terminal = this;
    for (int s : kFatalSignals) ::signal(s, OnFatalSignal);
    for (int s : kEndSignals) Catch(s, OnEndSignal);
    Catch(SIGWINCH, OnResize);  // again: ncurses may have put its own in place
    std::atexit(RestoreAtExit);
    return true;
  }

  // The keyboard in raw mode before anything else happens, so that keys
  // typed from now on arrive as typed. Keys typed before, while the shell's
  // modes still applied, wait in the input queue; an Enter among them was
  // turned into a line feed, and is turned back.
  bool TakeKeyboard() {
    if (tcgetattr(STDIN_FILENO, &painter.modes) != 0 || !MakeWakePipe()) return false;
    raw_modes_ = painter.modes;
    raw_modes_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw_modes_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw_modes_.c_cc[VMIN] = 1;
    raw_modes_.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes_) != 0) return false;
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0) typed_ahead_ = static_cast<size_t>(waiting);
    enter_became_line_feed_ = (painter.modes.c_iflag & ICRNL) && !(painter.modes.c_iflag & INLCR);
    Catch(SIGWINCH, OnResize);  // before ncurses starts: it then leaves the signal to us
    return true;
  }

  // The exit handler must not find a terminal that is gone.
  ~NcursesTerminal() override { Restore(); }

  // Leaves the terminal as the program found it, but for the last screen,
  // which stays visible with the cursor on a fresh line below it.
  void Restore() {
    if (screen_ == nullptr) return;
    for (int s : kFatalSignals) ::signal(s, SIG_DFL);
    painter.active = false;
    endwin();
    std::fflush(stdout);
    tcsetattr(STDIN_FILENO, TCSANOW, &painter.modes);
    PaintLastScreen();
    painter.screen = nullptr;
    delscreen(screen_);
    screen_ = nullptr;
    the_terminal = nullptr;
  }

  void Show(const Screen& screen, bool waiting) override {
    last_ = &screen;
    if (end_signal != 0) return;  // the program is ending: the screen stays as it was
    // With keys typed ahead the program will not wait: the frame is sent
    // when it does (WaitForKey), or when its time has come.
    if (waiting && KeyTypedAhead()) waiting = false;
    if (!waiting && !FrameDue()) {
      behind_ = true;
      return;
    }
    Frame(screen);
  }

  void Frame(const Screen& screen) {
    last_frame_ = last_check_ = MonotonicNanos();
    check_every_ = 1;
    calls_unchecked_ = 0;
    behind_ = false;
    Render(screen);
  }

  bool KeyTypedAhead() {
    if (!pending_.empty()) return true;
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN);
  }

  // Whether, in long work, the time for the next frame has come. The clock
  // is read at every call at first; while calls come in quick succession it
  // is read at fewer of them (down to every 64th), so that a loop of many
  // small updates does not pay a clock read for each.
  bool FrameDue() {
    if (++calls_unchecked_ < check_every_) return false;
    calls_unchecked_ = 0;
    const int64_t now = MonotonicNanos();
    const int64_t since_check = now - last_check_;
    last_check_ = now;
    if (since_check < kFrameNanos / 100) {
      check_every_ = std::min(check_every_ * 2, 64);
    } else if (since_check > kFrameNanos / 10) {
      check_every_ = std::max(check_every_ / 2, 1);
    }
    return now - last_frame_ >= kFrameNanos;
  }

  int16_t PollKey() override {
    if (pending_.empty()) {
      TakeResize();
      while (pending_.empty() && ReadInput(0)) TakeKeys();
      TakeKeys();  // an Esc whose delay has run out
    }
    if (pending_.empty()) return 0;
    const int16_t key = pending_.front();
    pending_.pop_front();
    return key;
  }

  void WaitForKey() override {
    while (pending_.empty() && end_signal == 0) {
      TakeResize();
      if (behind_ && last_ != nullptr) Frame(*last_);
      int timeout_ms = -1;
      if (decoder_.Holding()) {
        const int64_t left = kEscapeDelayNanos - (MonotonicNanos() - last_input_);
        timeout_ms = left > 0 ? static_cast<int>(left / 1'000'000) + 1 : 0;
      }
      ReadInput(timeout_ms);
      TakeKeys();
    }
  }

  bool Ending() override { return end_signal != 0; }

  void End() override {
    const int signal_number = end_signal != 0 ? end_signal : SIGHUP;
    Restore();
    ::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    std::_Exit(128 + signal_number);
  }

  void Bell() override { beep(); }
  bool HasColours() override { return colours_ != ColourMode::kNone; }
  int InputDescriptor() override { return STDIN_FILENO; }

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
    painter.clear_below = Capability("ed");
    if (painter.clear_below.empty()) painter.clear_below = Capability("el");
    for (int byte = 0; byte < 256; ++byte) {
      painter.glyph[byte] = glyphs_ ? Utf8(database::Cp437Glyph(static_cast<uint8_t>(byte)))
                                    : std::string(1, database::Cp437StandIn(static_cast<uint8_t>(byte)));
    }
    const std::string cup = Capability("cup");
    for (int row = 0; row < kRows; ++row) painter.move[row] = cup.empty() ? "" : tiparm(cup.c_str(), row, 0);
    painter.skip_last_cell = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  }

  // The attribute's look for the exit painter, made when the attribute is
  // first drawn (the painter paints only what was drawn).
  void PrepareLook(uint8_t attribute) {
    looks_ready_.set(attribute);
    attr_t look;
    short pair;
    Look(attribute, &look, &pair);
    std::string sgr = painter.plain;
    if (look & A_BOLD) sgr += Capability("bold");
    if (look & A_BLINK) sgr += Capability("blink");
    if (look & A_REVERSE) sgr += Capability("rev");
    const std::string setaf = Capability("setaf"), setab = Capability("setab");
    if (colours_ != ColourMode::kNone && !setaf.empty() && !setab.empty()) {
      short foreground, background;
      pair_content(pair, &foreground, &background);
      if (pair == 0) foreground = COLOR_WHITE, background = COLOR_BLACK;
      sgr += tiparm(setaf.c_str(), foreground);
      sgr += tiparm(setab.c_str(), background);
    }
    painter.look[attribute] = sgr;
  }

  void DrawCell(int row, int column, Cell cell) {
    if (!looks_ready_.test(cell.attribute)) PrepareLook(cell.attribute);
    attr_t look;
    short pair;
    Look(cell.attribute, &look, &pair);
    wchar_t text[2] = {glyphs_ ? static_cast<wchar_t>(database::Cp437Glyph(cell.character))
                               : static_cast<wchar_t>(database::Cp437StandIn(cell.character)),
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
        painter.screen = nullptr;  // an 80 by 25 screen would not fit at exit either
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

  // Waits up to `timeout_ms` (-1: as long as it takes) for bytes from the
  // keyboard or a signal, and feeds the bytes that came to the decoder.
  // True when bytes came.
  bool ReadInput(int timeout_ms) {
    struct pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (::poll(watched, 2, timeout_ms) <= 0) return false;
    if (watched[1].revents & POLLIN) {
      char drained[64];
      while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
      }
    }
    if (!(watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return false;
    char bytes[4096];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
      // Nothing will ever be typed: the program ends as on a hang-up,
      // instead of waiting on a terminal that is not there.
      if (end_signal == 0) end_signal = SIGHUP;
      return false;
    }
    const size_t typed_before = std::min(typed_ahead_, static_cast<size_t>(n));
    if (enter_became_line_feed_) std::replace(bytes, bytes + typed_before, '\n', '\r');
    typed_ahead_ -= typed_before;
    decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)));
    last_input_ = MonotonicNanos();
    return true;
  }

  // Queues the keys the bytes read so far hold; an ESC or a sequence held
  // back is taken as it stands once the escape delay has run out.
  void TakeKeys() {
    for (;;) {
      std::optional<int16_t> key = decoder_.Next(false);
      if (!key && decoder_.Holding() && MonotonicNanos() - last_input_ >= kEscapeDelayNanos) key = decoder_.Next(true);
      if (!key) return;
      if (*key == kRefusedCharacter) {
        beep();  // a character the screen's character set does not have
      } else {
        Deliver(*key);
      }
    }
  }

  void TakeResize() {
    if (!window_resized) return;
    window_resized = 0;
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resize_term(size.ws_row, size.ws_col);
    }
    drawn_valid_ = false;
    notice_shown_ = false;
    clearok(curscr, TRUE);
    if (last_ != nullptr) Render(*last_);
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

  SCREEN* screen_ = nullptr;
  bool glyphs_ = false;
  ColourMode colours_ = ColourMode::kNone;
  const Screen* last_ = nullptr;
  Screen drawn_;
  bool drawn_valid_ = false;
  std::bitset<256> looks_ready_;
  bool notice_shown_ = false;
  int64_t last_frame_ = 0;
  int64_t last_check_ = 0;
  int check_every_ = 1;
  int calls_unchecked_ = 0;
  bool behind_ = false;  // the terminal does not show the last screen yet
  std::deque<int16_t> pending_;
  KeyDecoder decoder_{true};
  int64_t last_input_ = 0;
  size_t typed_ahead_ = 0;  // bytes typed before the keyboard was raw, not read yet
  bool enter_became_line_feed_ = false;
  struct termios raw_modes_ = {};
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
