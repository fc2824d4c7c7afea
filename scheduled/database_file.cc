#include "scheduled/database_file.h"

#include "platform/env.h"
#include "platform/file_ops.h"

namespace scheduled {

bool ReadDatabase(platform::Env& env, const std::string& name, std::string* bytes) {
  bytes->clear();
  if (!CanReadDatabase(env, name)) return false;
  *bytes = platform::ReadWholeFile(env, name);
  return true;
}

bool CanReadDatabase(platform::Env& env, const std::string& name) {
  return !name.empty() && env.FileExists(name) && env.OpenForReading(name) != nullptr;
}

}  // namespace scheduled
