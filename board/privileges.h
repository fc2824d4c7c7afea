// Giving up the rights of the user that started us.
#pragma once

#include <string>

namespace board {

// When running as root: becomes `user` (its own group, no supplementary
// groups) for good. Anyone else stays who they are. False, with the reason
// in `error`, when the user is unknown or a step fails.
bool DropToUser(const std::string& user, std::string* error);

}  // namespace board
