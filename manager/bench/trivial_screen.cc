// The floor of the start-up benchmark: the least a full-screen ncurses
// program in C++ does. It starts, loads the terminal's description, paints
// an 80 by 25 screen in colour, reads two keys and ends. Like kastryn it
// uses the C++ library (a string per row), so both pay for loading it.
#include <curses.h>
#include <locale.h>

#include <string>

int main() {
  setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  start_color();
  init_pair(1, COLOR_WHITE, COLOR_BLUE);
  wbkgdset(stdscr, COLOR_PAIR(1));
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int column = 0; column < 80; ++column) text += static_cast<char>('A' + (row + column) % 26);
    mvaddnstr(row, 0, text.c_str(), 80);
  }
  refresh();
  getch();
  getch();
  endwin();
  return 0;
}
