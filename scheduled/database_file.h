// The database as the scheduled programs read it: whole, never created or
// changed.
#pragma once

#include <string>

namespace platform {
class Env;
}

namespace scheduled {

// Reads the database file whole, without creating or changing it. False
// when it does not exist or cannot be read.
bool ReadDatabase(platform::Env& env, const std::string& name, std::string* bytes);

// Whether the database file exists and can be read (nothing is created).
bool CanReadDatabase(platform::Env& env, const std::string& name);

}  // namespace scheduled
