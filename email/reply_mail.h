// The bureau's answer by e-mail: the lines of the packet reply (the board's
// "SP" line and "/EX" left out), in UTF-8, with the headers an automatic
// reply carries (RFC 3834): Auto-Submitted: auto-replied, In-Reply-To and
// References. Nothing of the request's headers goes into the answer's but
// message ids that are plain (see PlainMessageId).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace email {

struct MailMessage;

// A message id that can stand between angle brackets as it is: printable
// ASCII without blanks, "<", ">", "\" or quotes, at most 250 characters.
bool PlainMessageId(std::string_view id);

// The lines of a reply composed for MAIL.IN (CR LF, code page 437) without
// its first line and its final "/EX", each in UTF-8.
std::vector<std::string> BodyLinesOfReply(std::string_view reply);

struct Envelope {
  std::string From;     // the bureau's address
  std::string To;       // a plain address (PlainAddress)
  std::string Subject;  // UTF-8, no line end
  int64_t Now = 0;      // seconds since the epoch, for the Date header
  // An answer is auto-replied, a notice that nobody asked for just then
  // auto-generated (RFC 3834).
  std::string AutoSubmitted = "auto-replied";
};

// A whole message for sendmail: headers, an empty line, `lines`, all with
// LF line ends. `request`, when given, is the mail answered.
std::string ComposeMail(const Envelope& envelope, const std::vector<std::string>& lines,
                        const MailMessage* request);

// `text` as a header value: as it stands when it is printable ASCII, else
// RFC 2047 encoded words of UTF-8. Control characters become blanks.
std::string HeaderValue(std::string_view text);

}  // namespace email
