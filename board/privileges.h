// Giving up the rights of the user that started us.
#pragma once

#include <string>

namespace board {

// When running as root: becomes `user` (its own group, no supplementary
// groups) for good. Anyone else stays who they are. False, with the reason
// in `error`, when the user is unknown or a step fails.
bool DropToUser(const std::string& user, std::string* error);

// Closes every descriptor but standard input, output and error: what the
// board left open (its log files, its sockets) is not for the user we
// become, nor for the programs that user runs.
void CloseInheritedDescriptors();

}  // namespace board
