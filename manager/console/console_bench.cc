// Measures what console_demo sends to its terminal and the CPU it uses
// while it waits for a key. The demo runs on a pseudo-terminal of 80 by 25
// owned by this program; keys are written to it and every byte that comes
// back is counted.
//
//   console_bench PATH/TO/console_demo
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Start fills in both members and Stop gives both up: it reaps the pid and closes the descriptor,
// so a Demo must not be used after Stop.
struct Demo {
  pid_t pid = -1;
  int master = -1;
};

// The arguments are taken by value because execv wants writable char pointers; those in argv point
// into this copy, which lives until the child's image is replaced.
Demo Start(const char* program, std::vector<std::string> args) {
  Demo demo;
  struct winsize size = {25, 80, 0, 0};
  demo.pid = forkpty(&demo.master, nullptr, nullptr, &size);
  if (demo.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program, argv.data());
    // Reached only when execv fails; _exit leaves the stdio buffers and exit handlers copied from
    // the parent alone.
    _exit(127);
  }
  if (demo.pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  return demo;
}

// Reads what the demo sends until it has been quiet for `quiet_ms`.
size_t Drain(const Demo& demo, int quiet_ms = 300) {
  size_t total = 0;
  char buffer[65536];
  for (;;) {
    struct pollfd p = {demo.master, POLLIN, 0};
    // The timeout starts afresh on each pass, so quiet_ms limits the silence between two pieces of
    // output, not the whole time spent here.
    if (poll(&p, 1, quiet_ms) <= 0) return total;
    const ssize_t n = read(demo.master, buffer, sizeof buffer);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

void Send(const Demo& demo, const std::string& keys) {
  if (write(demo.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::perror("write");
}

// The output is drained between the signal and waitpid, so that a demo still writing its last
// bytes is not stuck on a full terminal while this program waits for it.
void Stop(Demo& demo) {
  kill(demo.pid, SIGTERM);
  Drain(demo, 100);
  waitpid(demo.pid, nullptr, 0);
  close(demo.master);
}

// User and system time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field, the program's name in parentheses, may itself hold blanks or parentheses, so
  // counting starts after the last one: skipping ") " makes field 3 the first word read.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: console_bench PATH/TO/console_demo\n");
    return 2;
  }
  const char* program = argv[1];
  bool ok = true;
  auto report = [&ok](const char* what, double figure, const char* unit, double limit) {
    const bool within = figure <= limit;
    ok = ok && within;
    std::printf("%-58s %10.2f %-6s (limit %g) %s\n", what, figure, unit, limit, within ? "ok" : "TOO MUCH");
  };

  Demo redraw = Start(program, {"--redraw"});
  const size_t first_frame = Drain(redraw);
  Send(redraw, "x");
  const size_t full_redraw = Drain(redraw);
  Stop(redraw);
  std::printf("%-58s %10zu bytes\n", "first frame, set-up included", first_frame);
  report("full redraw of a changed 80x25 screen", full_redraw, "bytes", 8192);

  Demo menu = Start(program, {"/dev/null"});
  // Takes the set-up and the first frame out of the way, so that the next Drain counts only what
  // the key brings about.
  Drain(menu);
  Send(menu, "\x1bOB");  // Down
  const size_t one_item = Drain(menu);
  Stop(menu);
  report("menu highlight moved by one item", one_item, "bytes", 400);

  Demo progress = Start(program, {"--progress", "32500"});
  Drain(progress);
  Send(progress, "x");
  const size_t progress_bytes = Drain(progress);
  Stop(progress);
  // The limit is the figure measured above: all the updates together may cost no more than one
  // full redraw.
  report("32,500 progress updates, then a wait for a key", progress_bytes, "bytes", full_redraw);

  Demo idle = Start(program, {"--idle"});
  Drain(idle);
  const long before = CpuTicks(idle.pid);
  struct pollfd p = {idle.master, POLLIN, 0};
  poll(&p, 1, 10000);
  const long ticks = CpuTicks(idle.pid) - before;
  Stop(idle);
  // Ticks become seconds, then a share of the 10 s: at 100 ticks a second, 5 ticks give 100 * 5 /
  // 100 / 10 = 0.5 %.
  report("CPU while waiting for a key for 10 s", 100.0 * ticks / sysconf(_SC_CLK_TCK) / 10.0, "%", 1.0);
  return ok ? 0 : 1;
}
