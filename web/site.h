// What every page of a process needs besides the request: the settings
// and the bureau's own callsign, read at the first request and again only
// when one of their files changed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "web/database_view.h"
#include "web/settings.h"

namespace web {

struct Site {
  std::string SettingsPath = kDefaultSettingsPath;
  WebSettings Settings;
  std::string OwnCall;  // the first value of ORVANE.CNF, upper-cased, as orvane reads it
  // ORVANE.CNF's found text, which tells a station with cards waiting how
  // to collect them (code page 437, a line each).
  std::vector<std::string> FoundLines;
  // The two files as last read; nothing for a file that was missing.
  std::optional<platform::FileStamp> SettingsStamp;
  std::optional<platform::FileStamp> ConfigStamp;
  bool Loaded = false;
  // The two files are looked at again at most this often: a sysop's edit
  // shows within a second, and a request costs no system call for them.
  int RecheckMillis = 1000;
  int64_t CheckedAtMillis = 0;  // of the steady clock
  uint64_t Generation = 0;     // changes whenever what was read changes
  DatabaseCache DatabaseBlocks;  // the database's blocks, while it stays the same file
  int64_t NewestSeconds = 0;   // the later modification of the two files
  // The oversized database the sysop was last told of, so that the error
  // log has one line for it rather than one a request.
  std::optional<platform::FileStamp> OversizedTold;
};

// Reads the settings and the own callsign when not loaded yet or when
// either file changed; warnings about the settings go to `warnings`.
void RefreshSite(platform::Env& env, Site& site, std::ostream& warnings);

// FNV-1a, for the entity tags: `seed` is a hash to go on from.
uint64_t HashBytes(std::string_view bytes, uint64_t seed = 14695981039346656037ull);

}  // namespace web
