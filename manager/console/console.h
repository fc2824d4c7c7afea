// The console, keyboard and printer services of the database manager.
//
// The program keeps its own model of the 25 by 80 text screen (a code page
// 437 byte and an attribute byte per cell, the cursor, CurrentAttribute);
// that model is the truth that tests read, and a Terminal shows it.
// Rows and columns are 1-based.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace console {

constexpr int kRows = 25;
constexpr int kColumns = 80;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Screen {
  std::array<Cell, kRows * kColumns> cells{};
  int cursor_row = 1;
  int cursor_column = 1;
  uint8_t current_attribute = 0x07;

  Cell& At(int row, int column) { return cells[(row - 1) * kColumns + (column - 1)]; }
  const Cell& At(int row, int column) const { return cells[(row - 1) * kColumns + (column - 1)]; }
  // The 80 character bytes of a row.
  std::string RowText(int row) const;
};

// Key codes: 0 no key; 1 to 255 an ordinary key's character (code page 437);
// below 0 minus the PC scan code of an extended key.
namespace keys {
constexpr int16_t kEnter = 13;
constexpr int16_t kEsc = 27;
constexpr int16_t kBackspace = 8;
constexpr int16_t kCtrlC = 3;
constexpr int16_t kUp = -72;
constexpr int16_t kDown = -80;
constexpr int16_t kLeft = -75;
constexpr int16_t kRight = -77;
constexpr int16_t kPageUp = -73;
constexpr int16_t kPageDown = -81;
constexpr int16_t kHome = -71;
constexpr int16_t kEnd = -79;
constexpr int16_t kInsert = -82;
constexpr int16_t kDelete = -83;
constexpr int16_t kF1 = -59;  // F1 to F10 are -59 to -68
}  // namespace keys

// What the console needs of a real terminal, or of a test double.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the model. `waiting`: the program is about to wait for a key, so
  // the terminal must be brought up to date now; otherwise it may wait
  // (at most about 1/25 s since the last update).
  virtual void Show(const Screen& screen, bool waiting) = 0;
  // The oldest key typed, or 0 when none is waiting. Never blocks.
  virtual int16_t PollKey() = 0;
  // Blocks, using no CPU, until a key is waiting.
  virtual void WaitForKey() = 0;
  virtual void Bell() = 0;
  virtual bool HasColours() = 0;
  // The terminal was hung up or is gone, or the program was asked to
  // terminate: it must end at once, without waiting for keys.
  virtual bool Ending() { return false; }
  // Ends the program the way the request asked (the terminal restored).
  virtual void End() {}
  // A descriptor that becomes readable when a key is typed, so that a wait
  // for something else can watch the keyboard too; -1 when there is none.
  virtual int InputDescriptor() { return -1; }
};

class Console {
 public:
  // The printer is the file PRN of `env`'s directory.
  Console(Terminal& terminal, platform::Env& env);
  ~Console();

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Placed text: into cells, row by row past column 80, no control
  // characters, the cursor untouched.
  void SetColour(int foreground, int background);
  void ClearScreen();
  void PrintAt(std::string_view text, int row, int column);
  void PrintAtAttr(std::string_view text, int row, int column, int attribute);

  // Console text: at the cursor, like a terminal (CR, LF, wrap, scroll),
  // keeping the colours already in the cells.
  void MoveCursor(int row, int column);
  int CursorRow() const { return screen_.cursor_row; }
  void ConsoleWrite(std::string_view text);
  void ConsoleLine(std::string_view text);
  // A number as its NumberText followed by one blank.
  void ConsoleWriteNumber(int32_t n);
  void ConsoleLineNumber(int32_t n);

  // 7 (colour VGA) on a terminal with colours, 1 (monochrome) without.
  int DisplayType();

  // Never wait.
  int16_t ReadKey();
  std::string PollKeyText();  // "", one character, or byte 0 and the scan code
  // Wait (blocking, no CPU) until a key is typed and return it.
  int16_t WaitKey();
  std::string WaitKeyText();

  // For a wait on something else: brings the screen up to date, and keys
  // typed meanwhile wait their turn, but for an Esc, which is taken and
  // answers true. Ctrl-C ends the program as in InputLine, and so does a
  // hang-up.
  bool EscTypedMeanwhile();

  // A typed line: echo at the cursor, Backspace, Esc starts again, at most
  // 127 characters (the bell beyond), cursor at column 1 of the next row
  // after Enter. Ctrl-C ends the program at once through the interrupt
  // handler.
  std::string InputLine();
  void Beep();

  // Called for Ctrl-C in InputLine; must not return. By default it restores
  // the terminal and ends the process; tests set their own.
  void SetInterruptHandler(std::function<void()> handler);
  // Called once when the terminal says the program must end (a hang-up, a
  // termination signal) while it waits for a key: what leaving does, with
  // no key to wait for. The terminal then ends the program.
  void SetEndingHandler(std::function<void()> handler);

  // Printer: bytes unchanged to PRN. What is printed up to EndPrintout is
  // one printout: PRN is opened once (after the screen is brought up to
  // date), written in runs, closed once. Once the printer has not taken a
  // run, the rest of the printout is not sent. While a slow printer is
  // waited for, keys typed stay queued and Ctrl-C ends the program as in
  // InputLine.
  void PrinterWrite(std::string_view text);
  void PrinterLine(std::string_view text);
  void PrinterFormFeed();
  // Sends the rest and closes the printout; also done before every wait for
  // a key. False when the printer did not take the whole printout.
  bool EndPrintout();
  // A printer that takes nothing for this long is not ready (tests shorten
  // it).
  void SetPrinterPatience(int milliseconds) { printer_patience_millis_ = milliseconds; }

 private:
  // The oldest key typed, or 0.
  int16_t NextKey();
  void SendPrinterRun();
  platform::DeviceWait PrinterWait();
  // Moves the keys the terminal holds into typed_ahead_ during a printout;
  // false on Ctrl-C (interrupted_ set) or when the program must end.
  bool TakeTypedKeys();
  void Interrupt();

  Terminal& terminal_;
  platform::Env& env_;
  Screen screen_;
  int display_type_ = 0;
  std::function<void()> interrupt_;
  std::function<void()> ending_handler_;
  bool ending_ = false;

  [[noreturn]] void EndOnRequest();
  // Keys taken from the terminal during a printout.
  std::deque<int16_t> typed_ahead_;

  std::string printer_buffer_;
  std::unique_ptr<platform::PrinterJob> printout_;
  bool printout_started_ = false;
  bool printout_failed_ = false;
  bool interrupted_ = false;  // Ctrl-C typed while the printer was waited for
  int printer_patience_millis_;
};

}  // namespace console
