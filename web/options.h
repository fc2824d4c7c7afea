// orvane-web's command line: --settings FILE, --help, --version.
#pragma once

#include <string>
#include <vector>

#include "web/settings.h"

namespace web {

inline constexpr int kUsage = 2;

struct Options {
  std::string SettingsFile = kDefaultSettingsPath;
  bool Help = false;
  bool Version = false;
};

// The arguments after the program's name; false, with `error` set, for a
// bad one. "--settings FILE" and "--settings=FILE" both work.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

std::string UsageText();
std::string VersionText();

}  // namespace web
