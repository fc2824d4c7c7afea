/*
 * Converts the remembered addresses and callsigns between file text and a vector, and updates them
 * after an answered request. Parsing sorts by address and then callsign and leaves one entry for a
 * pair; the update finds its place by binary search, so it depends on that order and keeps it. An
 * update loads the whole list, changes it in memory and replaces the whole file, but leaves the
 * file alone when the result would read the same.
 */
#include "email/mail_asked.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "email/answer_rules.h"
#include "platform/file_ops.h"
#include "responder/remember.h"
#include "responder/request.h"

namespace email {

namespace {

// The record size counts a CR LF that a line here carries after the address instead. So the blank
// stands at index kRecordChars and the address begins one character later.
constexpr size_t kRecordChars = spool::kAskedRecordSize - 2;
constexpr size_t kMostBytes = size_t{16} << 20;

bool ByAddressAndCall(const MailAsked& a, const MailAsked& b) {
  return std::tie(a.Address, a.Station.Call) < std::tie(b.Address, b.Station.Call);
}

bool SamePair(const MailAsked& a, const MailAsked& b) {
  return a.Address == b.Address && a.Station.Call == b.Station.Call;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::vector<MailAsked> ParseMailAsked(std::string_view bytes) {
  std::vector<MailAsked> asked;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The size test comes first because it makes the index valid. A line of exactly kRecordChars +
    // 1 characters has no address and is left out too.
    if (line.size() <= kRecordChars + 1 || line[kRecordChars] != ' ') continue;
    const std::vector<spool::AskedStation> record = spool::ParseAskedStations(line.substr(0, kRecordChars));
    const std::string address(line.substr(kRecordChars + 1));
    // An address with capitals is left out, not lowered: entries are matched byte for byte against
    // a lower-cased address.
    if (record.size() != 1 || record[0].NoticesOff || !PlainAddress(address) || Lower(address) != address) continue;
    asked.push_back({address, record[0]});
  }
  // The stable sort leaves equal pairs in file order, so std::unique keeps the first of them: of
  // two lines for one pair with counts 3 and 5, the 3 stays.
  std::stable_sort(asked.begin(), asked.end(), ByAddressAndCall);
  asked.erase(std::unique(asked.begin(), asked.end(), SamePair), asked.end());
  return asked;
}

std::string MailAskedText(const std::vector<MailAsked>& asked) {
  std::string text;
  for (const MailAsked& one : asked) {
    std::string record = spool::AskedRecord(one.Station);
    // Cuts the record's own line end, so that the blank and the address can follow on the same
    // line.
    record.resize(kRecordChars);
    text += record + " " + one.Address + "\r\n";
  }
  return text;
}

bool LoadMailAsked(platform::Env& env, std::vector<MailAsked>* asked, std::string* error) {
  asked->clear();
  std::string bytes;
  if (!spool::LoadPrivateRecords(env, kMailAskedFile, kMostBytes, &bytes, error)) return false;
  *asked = ParseMailAsked(bytes);
  return true;
}

bool SaveMailAsked(platform::Env& env, const std::vector<MailAsked>& asked) {
  return platform::ReplacePrivateFile(env, kMailAskedFile, MailAskedText(asked));
}

std::string RememberMailRequest(platform::Env& env, const std::string& address, const responder::Request& request,
                                const std::vector<std::pair<std::string, int16_t>>& told) {
  const std::string who = Lower(address);
  bool off = false;
  size_t position = 0;
  // The last of the two words wins: NOTICES-OFF followed by NOTICES-ON leaves `off` false.
  for (std::string word = responder::NextWord(request.WordList, position); !word.empty();
       word = responder::NextWord(request.WordList, position)) {
    if (word == responder::kNoticesOffWord) off = true;
    if (word == responder::kNoticesOnWord) off = false;
  }
  std::vector<MailAsked> asked;
  std::string error;
  if (!LoadMailAsked(env, &asked, &error)) return error;
  const size_t before = asked.size();
  const std::string was = MailAskedText(asked);
  if (off) {
    std::erase_if(asked, [&](const MailAsked& one) { return one.Address == who; });
    // Erasing can only shorten the list, so an equal size means the address had no entry and the
    // file need not be written.
    if (asked.size() != before && !SaveMailAsked(env, asked)) return std::string(kMailAskedFile) + " could not be replaced";
    return "";
  }
  for (const auto& [call, count] : told) {
    if (!spool::IsStationCall(call)) continue;
    MailAsked one{who, {call, count, env.Today(), false}};
    // The position found is either the pair itself, which is overwritten, or the place where
    // inserting keeps the list sorted for the next search.
    auto at = std::lower_bound(asked.begin(), asked.end(), one, ByAddressAndCall);
    if (at != asked.end() && SamePair(*at, one)) {
      *at = one;
    } else {
      asked.insert(at, one);
    }
  }
  // The same station asking again the same day, told the same: nothing to
  // write, nor to sync.
  if (MailAskedText(asked) == was) return "";
  if (!SaveMailAsked(env, asked)) return std::string(kMailAskedFile) + " could not be replaced";
  return "";
}

}  // namespace email
