/*
 * Builds the text of an outgoing mail. BodyLinesOfReply turns the packet reply into UTF-8 lines,
 * and ComposeMail sets them below headers it writes in a fixed order. The subject passes through
 * HeaderValue, and ids of the mail answered go in only when PlainMessageId accepts them; the From
 * and To values go in as given. Nothing is kept from one call to the next.
 */
#include "email/reply_mail.h"

#include <glib.h>

#include <ctime>

#include "database/cp437.h"
#include "email/mail_reader.h"

namespace email {

namespace {

constexpr size_t kLongestId = 250;
// References of a long thread are cut to its first and last ids, as
// RFC 5322 suggests, to keep the header short.
constexpr size_t kMostReferences = 10;

// The names come from fixed English tables, not from strftime, whose names follow the locale. A
// `now` of 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string DateHeader(int64_t now) {
  const time_t seconds = static_cast<time_t>(now);
  struct tm utc;
  gmtime_r(&seconds, &utc);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

}  // namespace

bool PlainMessageId(std::string_view id) {
  if (id.empty() || id.size() > kLongestId) return false;
  for (unsigned char c : id) {
    if (c <= 0x20 || c >= 0x7f || c == '<' || c == '>' || c == '\\' || c == '"') return false;
  }
  return true;
}

std::vector<std::string> BodyLinesOfReply(std::string_view reply) {
  std::vector<std::string> lines;
  while (!reply.empty()) {
    const size_t end = reply.find("\r\n");
    // With no CR LF left, `end` is npos: substr takes all that remains and the next line empties
    // `reply`, so a last line without a line end is kept.
    lines.push_back(database::Utf8FromCp437(reply.substr(0, end)));
    reply = end == std::string_view::npos ? std::string_view() : reply.substr(end + 2);
  }
  if (!lines.empty()) lines.erase(lines.begin());  // SP ... < OWNCALL
  if (!lines.empty() && lines.back() == "/EX") lines.pop_back();
  return lines;
}

std::string HeaderValue(std::string_view text) {
  std::string clean(text);
  bool ascii = true;
  for (char& c : clean) {
    const unsigned char u = static_cast<unsigned char>(c);
    // CR and LF become blanks before the encoding too, so a subject cannot begin a header line of
    // its own, even once decoded.
    if (u < 0x20 || u == 0x7f) c = ' ';
    if (u >= 0x80) ascii = false;
  }
  if (ascii) return clean;
  // Encoded words of at most 45 bytes each (60 characters of base64),
  // never cutting a character in two.
  std::string value;
  const char* p = clean.data();
  const char* end = p + clean.size();
  while (p < end) {
    const char* start = p;
    while (p < end && p - start < 45) {
      const char* next = g_utf8_find_next_char(p, end);
      if (!next) next = end;
      // After 44 ASCII bytes a two-byte character would reach 46, so the word ends at 44. `p >
      // start` makes each word take at least one step, or the outer loop would not end.
      if (next - start > 45 && p > start) break;
      p = next;
    }
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(start), p - start);
    if (!value.empty()) value += "\n ";
    value += std::string("=?UTF-8?B?") + encoded + "?=";
    g_free(encoded);
  }
  return value;
}

std::string ComposeMail(const Envelope& envelope, const std::vector<std::string>& lines,
                        const MailMessage* request) {
  std::string mail;
  mail += "From: " + envelope.From + "\n";
  mail += "To: " + envelope.To + "\n";
  mail += "Subject: " + HeaderValue(envelope.Subject) + "\n";
  mail += "Date: " + DateHeader(envelope.Now) + "\n";
  mail += "Auto-Submitted: " + envelope.AutoSubmitted + "\n";
  if (request && PlainMessageId(request->MessageId)) {
    mail += "In-Reply-To: <" + request->MessageId + ">\n";
    std::vector<std::string> ids;
    for (const std::string& id : request->References) {
      if (PlainMessageId(id) && id != request->MessageId) ids.push_back(id);
    }
    if (ids.size() >= kMostReferences) {
      // Keeps the first id and the last eight; the request's own id, added below, makes ten. Of 12
      // ids the second to the fourth go.
      ids.erase(ids.begin() + 1, ids.end() - static_cast<std::ptrdiff_t>(kMostReferences - 2));
    }
    ids.push_back(request->MessageId);
    mail += "References:";
    for (const std::string& id : ids) mail += "\n <" + id + ">";
    mail += "\n";
  }
  mail += "MIME-Version: 1.0\n";
  mail += "Content-Type: text/plain; charset=UTF-8\n";
  mail += "Content-Transfer-Encoding: 8bit\n";
  mail += "\n";
  for (const std::string& line : lines) mail += line + "\n";
  return mail;
}

}  // namespace email
