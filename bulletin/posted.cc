/*
 * Reads and rewrites the record of posted bulletins. Reading and rewriting share one filter, so a
 * rewrite keeps the month's lines that a read would see, in their order, and puts the new ones
 * after them. Callers must check Whole first: a rewrite from a partial read would lose lines.
 */
#include "bulletin/posted.h"

#include <algorithm>

#include "platform/env.h"
#include "platform/file_ops.h"
#include "platform/text_reader.h"

namespace bulletin {

namespace {

constexpr char kHeader[] = "# Bulletins posted by orvane-bulletin this month: month, BID, title.\r\n";

// This month's lines as they stand in the file.
std::vector<std::string> MonthLines(platform::Env& env, const std::string& month_text, bool* whole = nullptr) {
  std::vector<std::string> lines;
  platform::TextReader reader(env, kPostedFile);
  if (whole) *whole = reader.Outcome() != platform::ReadOutcome::kTooLarge;
  const std::string prefix = month_text + " ";
  while (!reader.AtEnd()) {
    std::string line = reader.ReadLine();
    if (line.starts_with(prefix) && line.size() > prefix.size()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

PostedThisMonth ReadPosted(platform::Env& env, const std::string& month_text) {
  PostedThisMonth posted;
  for (const std::string& line : MonthLines(env, month_text, &posted.Whole)) {
    size_t start = month_text.size() + 1;
    // In "12-2026 F6ZZZ261201 Cards" the BID begins at 8 and ends at the next blank, or at the
    // line's end when there is none.
    size_t end = line.find(' ', start);
    std::string bid = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (bid.empty()) continue;
    // The highest tag counts, whatever the order of the lines; a forced run numbers on from it.
    posted.LastTag = std::max(posted.LastTag, TagOfBid(bid));
    posted.Bids.push_back(std::move(bid));
  }
  return posted;
}

bool RememberPosted(platform::Env& env, const std::string& month_text, const std::vector<Bulletin>& posted) {
  std::string contents = kHeader;
  for (const std::string& line : MonthLines(env, month_text)) contents += line + "\r\n";
  for (const Bulletin& bulletin : posted) contents += month_text + " " + bulletin.Bid + " " + bulletin.Title + "\r\n";
  return platform::ReplaceFile(env, kPostedFile, contents);
}

}  // namespace bulletin
