/*
 * Runs programs through posix_spawnp with an argument vector and reports failure as text, an empty
 * string meaning success. RunWithInput ties the steps together: it starts the child on a pipe,
 * writes the input, closes the pipe and then reaps the child.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd_io.h"

extern char** environ;

namespace platform {

pid_t StartProgram(std::vector<std::string> args, int input, int output, std::string* error) {
  std::vector<char*> argv;
  // The pointers lead into this function's own copy of `args`, which must stay unchanged until the
  // spawn returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  pid_t pid;
  // The error number is the return value, not errno.
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed == 0) return pid;
  *error = "cannot run " + args[0] + ": " + std::strerror(failed);
  return -1;
}

std::string WaitForProgram(pid_t pid, const std::string& name) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "waiting for " + name + ": " + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  // Without WUNTRACED, waitpid reports only ended children, so one that did not exit was killed by
  // a signal.
  return WIFEXITED(status) ? name + " ended with status " + std::to_string(WEXITSTATUS(status))
                           : name + " ended by signal " + std::to_string(WTERMSIG(status));
}

std::string RunWithInput(const std::vector<std::string>& args, std::string_view input) {
  int pipe[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise never see the end of
  // its input.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  std::string error;
  const pid_t pid = StartProgram(args, pipe[0], -1, &error);
  ::close(pipe[0]);
  if (pid < 0) {
    ::close(pipe[1]);
    return error;
  }
  const bool written = WriteAll(pipe[1], input);
  ::close(pipe[1]);
  // Waited for even after a failed write, so that no zombie stays; the child's own failure
  // outranks the short write.
  error = WaitForProgram(pid, args[0]);
  if (error.empty() && !written) error = args[0] + " did not take the whole input";
  return error;
}

}  // namespace platform
