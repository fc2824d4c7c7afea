/*
 * Keeps a Site in step with its two files by comparing their stamps rather than their contents.
 * The settings come first because they name the configuration file, whose callsign and found text
 * are read next. From both stamps and the callsign RefreshSite then makes the Generation.
 */
#include "web/site.h"

#include <algorithm>
#include <chrono>

#include "spool/config.h"

namespace web {

namespace {

// A settings file is a few lines; anything longer is not one.
constexpr int64_t kMostSettingsBytes = 64 * 1024;

std::optional<platform::FileStamp> StampOf(platform::Env& env, const std::string& path,
                                           std::string* bytes = nullptr) {
  std::unique_ptr<platform::ReadOnlyFile> file = env.OpenReadOnly(path);
  if (!file) return std::nullopt;
  if (bytes) {
    // At most 64 KiB are read; a failed read leaves the text empty, though the stamp is still
    // returned.
    bytes->resize(static_cast<size_t>(std::min(file->Stamp().size, kMostSettingsBytes)));
    if (!file->ReadAt(0, bytes->data(), bytes->size())) bytes->clear();
  }
  return file->Stamp();
}

std::string HashStamp(const std::optional<platform::FileStamp>& stamp) {
  if (!stamp) return "-";
  return std::to_string(stamp->inode) + ":" + std::to_string(stamp->size) + ":" +
         std::to_string(stamp->modified_seconds) + "." + std::to_string(stamp->modified_nanos);
}

}  // namespace

uint64_t HashBytes(std::string_view bytes, uint64_t seed) {
  uint64_t hash = seed;
  for (char c : bytes) {
    // As an unsigned char, a byte such as 0xE9 changes only the low eight bits; sign-extended, it
    // would flip the upper ones too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

void RefreshSite(platform::Env& env, Site& site, std::ostream& warnings) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (site.Loaded && now - site.CheckedAtMillis < site.RecheckMillis) return;
  site.CheckedAtMillis = now;
  const bool settings_changed = !site.Loaded || StampOf(env, site.SettingsPath) != site.SettingsStamp;
  if (settings_changed) {
    std::string text;
    // Stamp and text come from the same opened file, not from the one looked at above, which may
    // have been replaced since.
    site.SettingsStamp = StampOf(env, site.SettingsPath, &text);
    if (!site.SettingsStamp) warnings << site.SettingsPath << ": cannot be read, the defaults hold\n";
    site.Settings = ParseWebSettings(text, site.SettingsPath, warnings);
  }
  std::optional<platform::FileStamp> config_stamp = StampOf(env, site.Settings.Configuration);
  // New settings may name another configuration file, so they force a fresh read even when the
  // stamps agree.
  if (!settings_changed && config_stamp == site.ConfigStamp) return;
  site.ConfigStamp = config_stamp;
  // Cleared first, so that a file gone missing leaves no old callsign behind.
  site.OwnCall.clear();
  site.FoundLines.clear();
  if (config_stamp) {
    spool::ResponderConfig config = spool::ReadConfig(env, site.Settings.Configuration);
    site.OwnCall = std::move(config.OwnCall);
    site.FoundLines = std::move(config.FoundLines);
  } else {
    warnings << site.Settings.Configuration << ": cannot be read, the pages show no own callsign\n";
  }
  site.Loaded = true;
  site.Generation = HashBytes(HashStamp(site.SettingsStamp) + "|" + HashStamp(site.ConfigStamp) + "|" + site.OwnCall);
  site.NewestSeconds = std::max(site.SettingsStamp ? site.SettingsStamp->modified_seconds : 0,
                                site.ConfigStamp ? site.ConfigStamp->modified_seconds : 0);
}

}  // namespace web
