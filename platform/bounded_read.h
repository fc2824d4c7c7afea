// Reading a file that another user may have put at a name: a regular file
// only (never a pipe, a device or a lease holder's file waited on), and no
// more than a bound, so that a sparse file of a terabyte or a /proc file
// that never ends costs no more memory or time than the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class Env;

enum class ReadOutcome {
  kRead,        // the whole file, at most the bound
  kMissing,     // no such file
  kUnreadable,  // not a regular file, or this user may not read it
  kTooLarge,    // more than the bound: `bytes` holds its first `max_bytes`
};

// Reads `name` whole when it holds at most `max_bytes` bytes. `bytes` holds
// what was read (nothing when missing or unreadable).
ReadOutcome ReadFileUpTo(Env& env, const std::string& name, size_t max_bytes, std::string* bytes);

// The same for a file private to this user (Env::OpenPrivateForReading,
// `loose_mode` as there): `reason`, when given, receives the system's
// words for kUnreadable.
ReadOutcome ReadPrivateFileUpTo(Env& env, const std::string& name, size_t max_bytes, std::string* bytes,
                                std::string* reason = nullptr, uint32_t* loose_mode = nullptr);

// One line for what kept a file from being read, such as "the settings
// file /etc/x.conf is larger than 65536 bytes"; `what` names the file
// ("the settings file /etc/x.conf"). Empty for kRead.
std::string ReadProblem(ReadOutcome outcome, const std::string& what, size_t max_bytes);

}  // namespace platform
