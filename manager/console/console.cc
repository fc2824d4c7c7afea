#include "manager/console/console.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "database/numbers.h"
#include "platform/env.h"

namespace console {

namespace {

constexpr char kPrinterDevice[] = "PRN";
// Printer output is gathered and sent in runs of about this size.
constexpr size_t kPrinterRun = 16 * 1024;
// A printer that takes nothing for this long is not ready: the rest of the
// printout is lost.
constexpr int kPrinterPatienceMillis = 10'000;
constexpr int kLongestInputLine = 127;

// Brings a cursor that a caller placed off the screen back onto it, the
// way the video BIOS does before it writes.
void KeepCursorOnScreen(Screen& screen) {
  if (screen.cursor_row < 1) screen.cursor_row = 1;
  if (screen.cursor_row > kRows) screen.cursor_row = kRows;
  if (screen.cursor_column < 1) screen.cursor_column = 1;
  if (screen.cursor_column > kColumns) screen.cursor_column = kColumns;
}

// One row down; at the bottom the whole screen moves up one row and the
// new bottom row is blank in the colour the cursor stood on.
void LineFeed(Screen& screen) {
  if (screen.cursor_row < kRows) {
    ++screen.cursor_row;
    return;
  }
  const uint8_t attribute = screen.At(kRows, screen.cursor_column).attribute;
  std::copy(screen.cells.begin() + kColumns, screen.cells.end(), screen.cells.begin());
  std::fill(screen.cells.end() - kColumns, screen.cells.end(), Cell{' ', attribute});
}

// The byte goes into the cursor's cell, keeping the cell's colour, and the
// cursor advances, to the next row after column 80.
void PutAtCursor(Screen& screen, uint8_t c) {
  KeepCursorOnScreen(screen);
  screen.At(screen.cursor_row, screen.cursor_column).character = c;
  if (++screen.cursor_column > kColumns) {
    screen.cursor_column = 1;
    LineFeed(screen);
  }
}

std::string KeyText(int16_t key) {
  if (key == 0) return "";
  if (key > 0) return std::string(1, static_cast<char>(key));
  return std::string{'\0', static_cast<char>(-key)};
}

// The cursor one cell back, to column 80 of the row above from column 1.
void CursorBack(Screen& screen) {
  KeepCursorOnScreen(screen);
  if (screen.cursor_column > 1) {
    --screen.cursor_column;
  } else if (screen.cursor_row > 1) {
    --screen.cursor_row;
    screen.cursor_column = kColumns;
  }
}

void EraseBack(Screen& screen, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    CursorBack(screen);
    screen.At(screen.cursor_row, screen.cursor_column).character = ' ';
  }
}

}  // namespace

std::string Screen::RowText(int row) const {
  std::string text(kColumns, ' ');
  for (int column = 1; column <= kColumns; ++column) text[column - 1] = static_cast<char>(At(row, column).character);
  return text;
}

Console::Console(Terminal& terminal, platform::Env& env)
    : terminal_(terminal), env_(env), printer_patience_millis_(kPrinterPatienceMillis) {}

// The last screen stays: the terminal is brought up to date a last time.
Console::~Console() {
  EndPrintout();
  terminal_.Show(screen_, true);
}

void Console::SetColour(int foreground, int background) {
  int attribute = (foreground & 0x0F) | ((background & 0x07) << 4);
  if (foreground & 0x10) attribute |= 0x80;
  screen_.current_attribute = static_cast<uint8_t>(attribute);
}

void Console::ClearScreen() {
  screen_.cells.fill(Cell{' ', screen_.current_attribute});
  screen_.cursor_row = 1;
  screen_.cursor_column = 1;
  terminal_.Show(screen_, false);
}

void Console::PrintAt(std::string_view text, int row, int column) {
  PrintAtAttr(text, row, column, screen_.current_attribute);
}

void Console::PrintAtAttr(std::string_view text, int row, int column, int attribute) {
  if (text.empty()) return;
  // Cells are numbered row by row, so a long text runs on into the next
  // row; cells outside the screen are dropped.
  const long first = static_cast<long>(row - 1) * kColumns + (column - 1);
  const long size = static_cast<long>(screen_.cells.size());
  const long length = static_cast<long>(text.size());
  const long from = std::clamp(-first, 0L, length), to = std::clamp(size - first, 0L, length);
  const uint8_t look = static_cast<uint8_t>(attribute & 0xFF);
  for (long i = from; i < to; ++i) screen_.cells[first + i] = Cell{static_cast<uint8_t>(text[i]), look};
  terminal_.Show(screen_, false);
}

void Console::MoveCursor(int row, int column) {
  screen_.cursor_row = row;
  screen_.cursor_column = column;
}

void Console::ConsoleWrite(std::string_view text) {
  for (char c : text) {
    KeepCursorOnScreen(screen_);
    if (c == '\r') {
      screen_.cursor_column = 1;
    } else if (c == '\n') {
      LineFeed(screen_);
    } else {
      PutAtCursor(screen_, static_cast<uint8_t>(c));
    }
  }
  if (!text.empty()) terminal_.Show(screen_, false);
}

void Console::ConsoleLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\r\n");
}

void Console::ConsoleWriteNumber(int32_t n) { ConsoleWrite(database::NumberText(n) + " "); }

void Console::ConsoleLineNumber(int32_t n) { ConsoleLine(database::NumberText(n) + " "); }

int Console::DisplayType() {
  if (display_type_ == 0) display_type_ = terminal_.HasColours() ? 7 : 1;
  return display_type_;
}

int16_t Console::ReadKey() {
  terminal_.Show(screen_, false);
  return NextKey();
}

int16_t Console::NextKey() {
  if (typed_ahead_.empty()) return terminal_.PollKey();
  const int16_t key = typed_ahead_.front();
  typed_ahead_.pop_front();
  return key;
}

std::string Console::PollKeyText() { return KeyText(ReadKey()); }

int16_t Console::WaitKey() {
  EndPrintout();
  for (;;) {
    if (terminal_.Ending()) EndOnRequest();
    terminal_.Show(screen_, true);
    if (int16_t key = NextKey()) return key;
    terminal_.WaitForKey();
  }
}

void Console::EndOnRequest() {
  // A wait for a key inside the handler (a message after a failed save)
  // ends the program too, instead of asking again.
  if (!ending_) {
    ending_ = true;
    if (ending_handler_) ending_handler_();
  }
  terminal_.End();
  std::exit(0);  // a terminal that leaves the ending to its caller
}

bool Console::EscTypedMeanwhile() {
  terminal_.Show(screen_, true);
  const size_t before = typed_ahead_.size();
  if (!TakeTypedKeys()) {
    if (std::exchange(interrupted_, false)) Interrupt();
    EndOnRequest();
  }
  for (auto key = typed_ahead_.begin() + static_cast<std::ptrdiff_t>(before); key != typed_ahead_.end(); ++key) {
    if (*key == keys::kEsc) {
      typed_ahead_.erase(key);
      return true;
    }
  }
  return false;
}

std::string Console::WaitKeyText() { return KeyText(WaitKey()); }

std::string Console::InputLine() {
  std::string line;
  for (;;) {
    const int16_t key = WaitKey();
    if (key == keys::kEnter) {
      ConsoleWrite("\r\n");
      return line;
    }
    if (key == keys::kCtrlC) Interrupt();
    if (key == keys::kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        EraseBack(screen_, 1);
      }
    } else if (key == keys::kEsc) {
      EraseBack(screen_, line.size());
      line.clear();
    } else if (key < 0) {
      continue;  // extended keys do not edit the line
    } else if (line.size() >= kLongestInputLine) {
      Beep();
      continue;
    } else {
      // Echoed as its glyph: a typed control character edits nothing.
      line.push_back(static_cast<char>(key));
      PutAtCursor(screen_, static_cast<uint8_t>(key));
    }
    terminal_.Show(screen_, false);
  }
}

void Console::Beep() { terminal_.Bell(); }

void Console::SetInterruptHandler(std::function<void()> handler) { interrupt_ = std::move(handler); }

void Console::SetEndingHandler(std::function<void()> handler) { ending_handler_ = std::move(handler); }

void Console::Interrupt() {
  if (interrupt_) interrupt_();
  // The default, and a handler that came back: the program ends here,
  // nothing saved. The terminal restores itself at exit.
  std::exit(0);
}

void Console::PrinterWrite(std::string_view text) {
  if (printout_failed_) return;  // the printer gave up: the rest is lost
  printer_buffer_.append(text);
  if (printer_buffer_.size() >= kPrinterRun) SendPrinterRun();
}

void Console::PrinterLine(std::string_view text) {
  PrinterWrite(text);
  PrinterWrite("\r\n");
}

void Console::PrinterFormFeed() { PrinterWrite("\f"); }

// PRN is a file, or a link to the printer's device or a spooler's pipe.
void Console::SendPrinterRun() {
  std::string run;
  run.swap(printer_buffer_);
  if (printout_failed_ || run.empty()) return;
  // Counted as failed until the printer has taken the run, so that nothing
  // more is sent should the wait end by an exception (a test's key script
  // that runs out).
  printout_failed_ = true;
  if (!printout_started_) {
    printout_started_ = true;
    // What the screen says (printing under way) is shown before the
    // printer is first waited for. A terminal holds its frame back while
    // keys are typed ahead, so they are taken into the queue first.
    if (TakeTypedKeys()) {
      terminal_.Show(screen_, true);
      printout_ = env_.OpenPrinter(kPrinterDevice, PrinterWait());
    }
  }
  printout_failed_ = !printout_ || !printout_->Write(run);
  // A spooler's job ends here, with what the printer took.
  if (printout_failed_ && printout_) printout_->Close();
  if (interrupted_ || terminal_.Ending()) {
    // The printout goes with the program; a spooler's job ends with what
    // it took.
    printout_.reset();
    printout_started_ = printout_failed_ = false;
    if (std::exchange(interrupted_, false)) Interrupt();
    EndOnRequest();
  }
}

bool Console::EndPrintout() {
  if (!printout_started_ && printer_buffer_.empty()) return true;
  SendPrinterRun();
  const bool whole = !printout_failed_ && printout_ && printout_->Close();
  printout_.reset();
  printout_started_ = printout_failed_ = false;
  return whole;
}

platform::DeviceWait Console::PrinterWait() {
  platform::DeviceWait wait;
  wait.idle_limit_millis = printer_patience_millis_;
  wait.input_descriptor = terminal_.InputDescriptor();
  wait.keep_waiting = [this] { return TakeTypedKeys(); };
  return wait;
}

bool Console::TakeTypedKeys() {
  // Keys typed meanwhile wait their turn; Ctrl-C ends the program, and so
  // does a hang-up.
  if (terminal_.Ending()) return false;
  while (const int16_t key = terminal_.PollKey()) {
    if (key == keys::kCtrlC) {
      interrupted_ = true;
      return false;
    }
    typed_ahead_.push_back(key);
  }
  return true;
}

}  // namespace console
