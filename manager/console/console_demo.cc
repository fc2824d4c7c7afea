// A small program over the real terminal, for the end-to-end test and the
// benchmark: every byte value and the colours on the screen, then a menu,
// a typed line, and the results in a file.
//
//   console_demo RESULT_FILE      the test screen and menu
//   console_demo --progress N     waits for a key, then makes N progress
//                                 updates and waits for a key again
//   console_demo --redraw         a screen of text, then on a key another
//                                 one in which every cell differs
//   console_demo --idle           waits for a key
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "database/numbers.h"
#include "manager/console/console.h"
#include "manager/console/ncurses_terminal.h"
#include "manager/popup_menu.h"
#include "platform/env.h"

namespace {

void ShowEveryByte(console::Console& console) {
  console.SetColour(7, 1);
  console.ClearScreen();
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  console.PrintAt(bytes.substr(0, 64), 1, 1);
  console.PrintAt(bytes.substr(64, 64), 2, 1);
  console.PrintAt(bytes.substr(128, 64), 3, 1);
  console.PrintAt(bytes.substr(192, 64), 4, 1);
  // One cell in each foreground on black, then each background, then blink.
  for (int colour = 0; colour < 16; ++colour) console.PrintAtAttr("#", 5, 1 + colour, colour);
  for (int colour = 0; colour < 8; ++colour) console.PrintAtAttr("*", 5, 20 + colour, colour << 4 | 0x0F);
  console.PrintAtAttr("blink", 5, 30, 0x8E);
}

int Demo(console::Console& console, const char* result_file) {
  ShowEveryByte(console);
  const std::vector<std::string> items = {"Record cards", "List on screen", "Print listing",
                                          "Statistics",   "Purge zeros",    "Leave"};
  const int16_t chosen = manager::PopupMenu(console, items, "DEMO MENU", 2);
  console.MoveCursor(22, 1);
  console.ConsoleWrite("Chosen:");
  console.ConsoleLineNumber(chosen);
  console.ConsoleWrite("Type a line: ");
  const std::string line = console.InputLine();
  console.ConsoleWrite("Done, press a key");
  const int16_t key = console.WaitKey();
  if (FILE* out = std::fopen(result_file, "wb")) {
    std::fprintf(out, "chosen %d\nline ", chosen);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fprintf(out, "\nkey %d\n", key);
    std::fclose(out);
  }
  return 0;
}

int Progress(console::Console& console, int updates) {
  console.SetColour(7, 1);
  console.ClearScreen();
  console.PrintAt("Loading", 10, 30);
  console.WaitKey();
  for (int i = 1; i <= updates; ++i) console.PrintAt(database::NumberText(i), 12, 30);
  console.WaitKey();
  return 0;
}

// Two pages that differ in nearly every cell; the second uses every byte
// value, mostly glyphs of three bytes in UTF-8, the costliest case for the
// terminal.
void TextPage(console::Console& console, int seed) {
  console.SetColour(7, 1);
  console.ClearScreen();
  for (int row = 1; row <= console::kRows; ++row) {
    std::string line;
    for (int column = 0; column < console::kColumns; ++column) {
      line.push_back(static_cast<char>(seed == 0 ? '!' + (row * 7 + column * 3) % 94 : (row * 80 + column) % 255 + 1));
    }
    console.PrintAt(line, row, 1);
  }
  console.PrintAtAttr(std::string(console::kColumns, '*'), 1, 1, 0x4E);
}

int Redraw(console::Console& console) {
  TextPage(console, 0);
  console.WaitKey();
  TextPage(console, 1);
  console.WaitKey();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<console::Terminal> terminal = console::NewNcursesTerminal();
  if (!terminal) return 1;
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(".");
  console::Console console(*terminal, *env);
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--progress" && argc > 2) return Progress(console, std::atoi(argv[2]));
  if (mode == "--redraw") return Redraw(console);
  if (mode == "--idle") {
    console.ConsoleWrite("Waiting for a key");
    console.WaitKey();
    return 0;
  }
  if (argc != 2) return 2;
  return Demo(console, argv[1]);
}
