// Giving up the rights of the user that started us, for the programs of the
// board side: orvane-fbb, which the board starts with its own rights (often
// root's), and the scheduled programs, which a sysop may start as root by
// hand.
#pragma once

#include <string>

namespace privileges {

// When running as root: becomes `user` (its own group, no supplementary
// groups) for good. Anyone else stays who they are. False, with the reason
// in `error`, when the user is unknown or a step fails.
bool DropToUser(const std::string& user, std::string* error);

// When running as root: becomes the owner of `directory` for good, as
// DropToUser does, so that nothing written there is left root's when the
// directory is another user's. False, with the reason in `error`, when its
// owner is no user or a step fails. In a directory of root's own, and when
// not root, nothing changes.
bool BecomeOwnerOf(const std::string& directory, std::string* error);

// Closes every descriptor but standard input, output and error: what the
// board left open (its log files, its sockets) is not for the user we
// become, nor for the programs that user runs.
void CloseInheritedDescriptors();

}  // namespace privileges
