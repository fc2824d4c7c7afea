// Times kastryn's start-up on a pseudo-terminal against a trivial
// full-screen program: from the start of the process to its end, with End
// and Enter typed at once (kastryn loads its database, shows the main menu
// and leaves; the trivial program paints its screen and reads the two keys).
// The two programs run alternately, RUNS times each, on an 80 by 25
// terminal whose output is read and thrown away.
//
//   startup_bench KASTRYN TRIVIAL STATION_DIR [RUNS]
//
// Prints the median and the fastest wall time of each, and the ratio of
// the medians, the goal being kastryn at most 1.3 times the trivial program.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kEndThenEnter[] = "\x1bOF\r";

// One run in `directory`, in seconds; negative when the program failed.
double TimeOneRun(const char* program, const char* directory) {
  const Clock::time_point start = Clock::now();
  int master = -1;
  struct winsize size = {25, 80, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (pid == 0) {
    if (chdir(directory) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Typed at once, as by an operator who knows the menu: the keys wait in
  // the terminal until the program reads them.
  if (write(master, kEndThenEnter, sizeof kEndThenEnter - 1) < 0) std::perror("write");
  char buffer[65536];
  while (read(master, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(master);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: startup_bench KASTRYN TRIVIAL STATION_DIR [RUNS]\n");
    return 2;
  }
  const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 200;
  std::vector<double> kastryn, trivial;
  for (int i = 0; i < runs; ++i) {
    const double k = TimeOneRun(argv[1], argv[3]);
    const double t = TimeOneRun(argv[2], argv[3]);
    if (k < 0 || t < 0) {
      std::fprintf(stderr, "startup_bench: a run failed (%s)\n", k < 0 ? argv[1] : argv[2]);
      return 1;
    }
    kastryn.push_back(k);
    trivial.push_back(t);
  }
  const double k = Median(kastryn), t = Median(trivial);
  const double ratio = k / t;
  std::printf("%-44s %8s %8s\n", "", "median", "fastest");
  std::printf("%-44s %8.2f %8.2f ms\n", "trivial full-screen program (the floor)", t * 1000,
              *std::min_element(trivial.begin(), trivial.end()) * 1000);
  std::printf("%-44s %8.2f %8.2f ms\n", "kastryn, full database, to the menu and out", k * 1000,
              *std::min_element(kastryn.begin(), kastryn.end()) * 1000);
  std::printf("%-44s %8.2f      %s (at most 1.3)\n", "ratio", ratio, ratio <= 1.3 ? "ok  " : "SLOW");
  return ratio <= 1.3 ? 0 : 1;
}
