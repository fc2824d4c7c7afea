/*
 * Builds the text of a reply: address line, date and version, configured header, one count line
 * per word looked up, closing texts and the final "/EX". ComposeReply takes the words from
 * NextWord one by one, looks each up in the database and adds to the month's counters as it goes.
 * It returns the text for the caller to deliver.
 */
#include "responder/reply.h"

#include <vector>

#include "database/date_text.h"
#include "database/numbers.h"
#include "database/search.h"
#include "platform/env.h"
#include "responder/request.h"
#include "routing/return_address.h"
#include "spool/config.h"
#include "spool/mail_drop.h"
#include "spool/report.h"

namespace responder {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kCountField = 4;
constexpr size_t kWordColumns = 14;

// Every line but the final "/EX" is kept from ending the message early at
// the board, whatever the sender, the words or the configured texts hold.
void AddLine(std::string& reply, std::string_view line) {
  reply += spool::BoardSafeLine(line);
  reply += kLineEnd;
}

void AddLines(std::string& reply, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) AddLine(reply, line);
}

// A word that begins with "/" could end ("/EX") or discard ("/AB") the
// reply at the board, so it is never looked up or listed.
bool Skipped(const std::string& word, const Request& request, int16_t request_lookups) {
  // The sender is listed once, if it is the first word looked up; after that its callsign is
  // passed over without being counted.
  return word.starts_with('/') || (word == request.Sender && request_lookups != 0);
}

}  // namespace

// Keeps the column four wide: 7 becomes "   7", while 12345 becomes "%345" and -1234 becomes
// "%234", losing its sign.
std::string FormatCount(int16_t count) {
  std::string digits = std::to_string(count);
  if (digits.size() > kCountField) return "%" + digits.substr(digits.size() - 3);
  return std::string(kCountField - digits.size(), ' ') + digits;
}

std::string CallsignLine(std::string_view word, int16_t count) {
  std::string line(word);
  // Pads to the next multiple of 14 with at least one blank: a 5-letter word gets 9, a 14-letter
  // word another 14.
  line.append(kWordColumns - word.size() % kWordColumns, ' ');
  line += FormatCount(count);
  line += " QSL";
  line += kLineEnd;
  return line;
}

// The three pointers may be null. The first two results are reset here, but told is only appended
// to.
std::string ComposeReply(platform::Env& env, const spool::ResponderConfig& config, const Request& request,
                         spool::MonthlyCounters& counters, int16_t* first_count, std::string* unreadable,
                         std::vector<std::pair<std::string, int16_t>>* told) {
  std::string reply;
  if (unreadable) unreadable->clear();
  AddLine(reply, routing::PrivateMessageLine(request.Sender, request.Route, config.OwnCall));
  AddLine(reply, "ORVANE: " + database::DateText(env.Today()));
  AddLine(reply, std::string("ORVANE 1.1 ") + kNotice);
  if (!config.AsOfText.empty()) AddLine(reply, config.AsOfText);
  AddLines(reply, config.HeaderLines);

  int16_t request_lookups = 0;
  int16_t request_cards = 0;
  if (first_count) *first_count = 0;
  size_t position = 0;
  for (;;) {
    std::string word = NextWord(request.WordList, position);
    if (word.empty()) break;
    if (Skipped(word, request, request_lookups)) continue;
    request_lookups = database::Wrap16(request_lookups + 1);
    counters.Lookups = database::Wrap16(counters.Lookups + 1);
    const database::LookupResult lookup = database::LookupCount(env, config.DatabaseFile, word);
    // Keeps the first reason reported; later lookups still run and are listed.
    if (unreadable && unreadable->empty()) *unreadable = lookup.unreadable;
    const int16_t count = lookup.count;
    if (first_count && request_lookups == 1) *first_count = count;
    if (told) told->emplace_back(word, count);
    // CallsignLine brings its own line end, so AddLine would leave an empty line here.
    reply += spool::BoardSafeLine(CallsignLine(word, count));
    request_cards = database::Wrap16(request_cards + count);
    counters.Cards = database::Wrap16(counters.Cards + count);
  }

  // Judged by the sum of the counts, not by the number of words found.
  if (request_cards != 0) AddLines(reply, config.FoundLines);
  AddLines(reply, config.ClosingLines);
  // Added directly, because AddLine would put a blank before the slash and the message would not
  // end.
  reply += std::string("/EX") + kLineEnd;
  return reply;
}

}  // namespace responder
