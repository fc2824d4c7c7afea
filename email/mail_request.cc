/*
 * Makes a responder request out of a parsed mail. The list comes from the body or, failing that,
 * from the Subject; both are turned into code page 437 before their words are read, and the list
 * is then joined with the callsign found in the sender's address.
 */
#include "email/mail_request.h"

#include <glib.h>

#include "database/cp437.h"
#include "database/text.h"
#include "email/mail_reader.h"
#include "responder/remember.h"
#include "spool/asked.h"

namespace email {

namespace {

// The body's list line, in code page 437, after its "="; false when the
// body has none.
bool BodyList(std::string_view text, std::string* list) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = database::TrimStart(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Tabs before the "=" too: a mail program indents with them.
    while (line.starts_with('\t') || line.starts_with(' ')) line.remove_prefix(1);
    // A line with nothing after its "=" also counts as found: the list is empty and the Subject is
    // not consulted.
    if (line.starts_with('=')) {
      *list = Cp437FromUtf8(line.substr(1));
      return true;
    }
  }
  return false;
}

// Without a "=", words are upper-cased and filtered: "hello f6abc" gives "F6ABC ", with a blank
// after each word kept.
std::string SubjectList(std::string_view subject) {
  const std::string text = Cp437FromUtf8(subject);
  if (const size_t equals = text.find('='); equals != std::string::npos) return text.substr(equals + 1);
  std::string list;
  size_t position = 0;
  const std::string words = database::UpperCase(text);
  for (std::string word = responder::NextWord(words, position); !word.empty();
       word = responder::NextWord(words, position)) {
    if (spool::IsStationCall(word) || word == responder::kNoticesOffWord || word == responder::kNoticesOnWord) {
      list += word + " ";
    }
  }
  return list;
}

}  // namespace

std::string Cp437FromUtf8(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib returns -1 for an invalid sequence and -2 for one cut short. Moving on by a single byte
    // gives one "?" for each bad byte and finds the next good character again.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      bytes += '?';
      ++p;
      continue;
    }
    const std::optional<uint8_t> byte = c == '\t' ? std::optional<uint8_t>('\t') : database::Cp437FromUnicode(c);
    bytes += byte ? static_cast<char>(*byte) : '?';
    p = g_utf8_next_char(p);
  }
  return bytes;
}

std::string CallsignOfAddress(std::string_view address) {
  // Without an "@", rfind gives npos and the whole address is tested as a callsign.
  const std::string call = database::UpperCase(address.substr(0, address.rfind('@')));
  return spool::IsStationCall(call) ? call : "";
}

responder::Request RequestOfMail(const MailMessage& mail, std::string_view address) {
  responder::Request request;
  request.Sender = CallsignOfAddress(address);
  std::string list;
  if (!BodyList(mail.Text, &list)) list = SubjectList(mail.Subject);
  request.WordList = responder::WordListOf(request.Sender, list);
  return request;
}

}  // namespace email
