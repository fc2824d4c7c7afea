#include "printing/print_job.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fd_io.h"

extern char** environ;

namespace printing {

namespace {

// Starts `args` with `input` as its standard input and `output`, when not
// -1, as its standard output. The process id, or -1 with `error` set.
pid_t Start(std::vector<std::string> args, int input, int output, std::string* error) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  pid_t pid;
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed == 0) return pid;
  *error = "cannot run " + args[0] + ": " + std::strerror(failed);
  return -1;
}

// Waits for `pid`; empty when it ended with status 0, else what it did.
std::string Ended(pid_t pid, const std::string& name) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "waiting for " + name + ": " + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return WIFEXITED(status) ? name + " ended with status " + std::to_string(WEXITSTATUS(status))
                           : name + " ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

bool PrintListing(const std::string& destination, const std::string& title, std::string_view listing,
                  std::string* error) {
  int text[2], postscript[2];
  if (::pipe2(text, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(postscript, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    ::close(text[0]);
    ::close(text[1]);
    return false;
  }
  const pid_t lp = Start({"lp", "-d", destination, "-t", title}, postscript[0], -1, error);
  const pid_t enscript = lp < 0 ? -1
                                : Start({"enscript", "--quiet", "--no-header", "--encoding=ibmpc",
                                         "--lines-per-page=63", "--font=Courier10", "--title=" + title,
                                         "--output=-"},
                                        text[0], postscript[1], error);
  ::close(text[0]);
  ::close(postscript[0]);
  ::close(postscript[1]);
  // A tool that ends early closes its pipe: a failed write here (SIGPIPE
  // is ignored), and its status says why.
  const bool written = enscript >= 0 && platform::WriteAll(text[1], listing);
  ::close(text[1]);
  std::string failed;
  if (enscript >= 0) failed = Ended(enscript, "enscript");
  if (lp >= 0) {
    const std::string lp_failed = Ended(lp, "lp");
    if (failed.empty()) failed = lp_failed;
  }
  if (lp < 0 || enscript < 0) return false;  // `error` says which
  if (failed.empty() && !written) failed = "enscript did not take the whole listing";
  *error = failed;
  return failed.empty();
}

}  // namespace printing
