// kastryn: the QSL card database manager, full-screen in a terminal, on the
// station files of the current directory.
#include <cstring>
#include <iostream>

#include "manager/console/console.h"
#include "manager/console/ncurses_terminal.h"
#include "manager/manager.h"
#include "platform/env.h"

namespace {

constexpr char kUsage[] =
    "usage: kastryn\n"
    "The QSL card database manager. Run it in the station directory: it keeps\n"
    "ORVANE.DAT, shows the texts of KASTRYN.TXT and prints to the file PRN.\n"
    "Keys: arrows, the first letter and Enter choose in the menu, Esc leaves.\n"
    "  --help     this text\n"
    "  --version  the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kUsage;
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "kastryn 1.2\n";
    return 0;
  }
  if (argc > 1) {
    std::cerr << "kastryn: takes no arguments\n" << kUsage;
    return 2;
  }
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(".");
  // No room for the table: say so before the terminal is touched.
  std::optional<int16_t> capacity = manager::CheckTableCapacity(*env, std::cerr);
  if (!capacity) return 1;
  std::unique_ptr<console::Terminal> terminal = console::NewNcursesTerminal();
  if (!terminal) return 1;
  console::Console console(*terminal, *env);
  manager::Manager manager(console, *env, *capacity);
  int status = manager.Run();
  // The last screen stays visible after the program ends.
  terminal->Show(console.screen(), true);
  return status;
}
