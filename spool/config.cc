/*
 * Reads the responder's settings by position, not by name: ReadConfig takes seven single values,
 * then three counted groups, each line through ReadConfigLine, which passes over "#" lines. The
 * other functions build the directory texts shown to the sysop.
 */
#include "spool/config.h"

#include "database/numbers.h"
#include "database/text.h"
#include "platform/env.h"
#include "platform/text_reader.h"

namespace spool {

namespace {

// A count line, then that many values (none for a count of 0 or less).
std::vector<std::string> ReadGroup(platform::TextReader& reader) {
  std::vector<std::string> lines;
  // Text after the number is allowed, and a line without one counts as 0.
  int16_t count = database::ParseNumber(ReadConfigLine(reader));
  // Runs the full count even past the end of the file, where the lines come back empty.
  for (int16_t i = 0; i < count; ++i) lines.push_back(ReadConfigLine(reader));
  return lines;
}

}  // namespace

std::string ReadConfigLine(platform::TextReader& reader) {
  for (;;) {
    if (reader.AtEnd()) return {};
    std::string line = reader.ReadLine();
    if (!line.starts_with('#')) return line;
  }
}

ResponderConfig ReadConfig(platform::Env& env, const std::string& path) {
  platform::TextReader reader(env, path, kConfigLimit);
  ResponderConfig config;
  config.TooLarge = reader.Outcome() == platform::ReadOutcome::kTooLarge;
  // The order of these reads is the file's format: one moved or dropped shifts every later value
  // and group count.
  config.OwnCall = database::UpperCase(ReadConfigLine(reader));
  config.DatabaseFile = ReadConfigLine(reader);
  config.AsOfText = ReadConfigLine(reader);
  config.ReportTitle = ReadConfigLine(reader);
  config.RequestsCaption = ReadConfigLine(reader);
  config.LookupsCaption = ReadConfigLine(reader);
  config.CardsCaption = ReadConfigLine(reader);
  config.HeaderLines = ReadGroup(reader);
  config.FoundLines = ReadGroup(reader);
  config.ClosingLines = ReadGroup(reader);
  return config;
}

std::string NoConfigText(const std::string& directory, const std::string& spool) {
  std::string text = "no " + std::string(kConfigFile) + " in " + directory;
  if (directory != spool) text += "; run it in the spool directory " + spool;
  return text;
}

std::string DirectoryText(platform::Env& env) {
  std::string directory = env.FollowLinks(".");
  // Erasing two characters keeps one slash, and searching again from the start catches repeats:
  // "/a/././b" becomes "/a/./b", then "/a/b".
  for (size_t at; (at = directory.find("/./")) != std::string::npos;) directory.erase(at, 2);
  while (directory.size() > 1 && directory.ends_with("/.")) directory.resize(directory.size() - 2);
  return directory;
}

}  // namespace spool
