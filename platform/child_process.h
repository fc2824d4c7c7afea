// Other programs started without a shell: the arguments go to the program
// as they are, one each, whatever they hold.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts `args` (args[0] is the program: a path, or a name looked up on
// PATH) with `input` as its standard input and `output`, when not -1, as
// its standard output. The process id, or -1 with `error` set.
pid_t StartProgram(std::vector<std::string> args, int input, int output, std::string* error);

// Waits for `pid`; empty when it ended with status 0, else what it did,
// naming it `name`.
std::string WaitForProgram(pid_t pid, const std::string& name);

// Runs `args` with `input` written to its standard input, and waits for
// it. Empty when it took all of the input and ended with status 0, else
// what went wrong. SIGPIPE must be ignored by the caller.
std::string RunWithInput(const std::vector<std::string>& args, std::string_view input);

}  // namespace platform
