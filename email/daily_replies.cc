/*
 * Counts the answers sent today, per address, in a private file. Both public functions load the
 * file into a map keyed by lower-cased address; RepliesToday looks one up, while CountReply adds
 * one and writes the whole map back. When the load fails CountReply stops, so an unreadable file
 * is not replaced by one that starts again from zero.
 */
#include "email/daily_replies.h"

#include <cctype>
#include <map>

#include "database/date_text.h"
#include "platform/file_ops.h"
#include "spool/asked.h"

namespace email {

namespace {

// Far more than a day's answers at the limit's highest.
constexpr size_t kMostBytes = 4 << 20;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Today's counts by address; false when the file cannot be read.
bool LoadToday(platform::Env& env, std::map<std::string, int>* counts) {
  std::string bytes, error;
  if (!spool::LoadPrivateRecords(env, kDailyRepliesFile, kMostBytes, &bytes, &error)) return false;
  const std::string today = database::DateText(env.Today()) + " ";
  std::string_view text = bytes;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(today)) continue;
    line.remove_prefix(today.size());
    const size_t blank = line.find(' ');
    // One to four digits are accepted, in step with the 9999 at which CountReply stops: a
    // five-digit count would be skipped here and the address would start again from 0.
    if (blank == std::string_view::npos || blank == 0 || blank > 4) continue;
    int count = 0;
    for (char c : line.substr(0, blank)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        // Zero makes the test below drop the line, so "1x2" counts as nothing rather than as 1.
        count = 0;
        break;
      }
      count = count * 10 + (c - '0');
    }
    // If an address stands on two lines, the later count replaces the earlier one; they are not
    // summed.
    if (count > 0) (*counts)[std::string(line.substr(blank + 1))] = count;
  }
  return true;
}

}  // namespace

int RepliesToday(platform::Env& env, std::string_view address) {
  std::map<std::string, int> counts;
  if (!LoadToday(env, &counts)) return -1;
  auto found = counts.find(Lower(address));
  return found == counts.end() ? 0 : found->second;
}

bool CountReply(platform::Env& env, std::string_view address) {
  std::map<std::string, int> counts;
  if (!LoadToday(env, &counts)) return false;
  int& count = counts[Lower(address)];
  if (count < 9999) ++count;
  const std::string today = database::DateText(env.Today());
  std::string text;
  for (const auto& [who, n] : counts) text += today + " " + std::to_string(n) + " " + who + "\r\n";
  return platform::ReplacePrivateFile(env, kDailyRepliesFile, text);
}

}  // namespace email
