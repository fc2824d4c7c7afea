// An e-mail message as the bureau reads it: the few headers the replying
// rules look at, and the text of its body, read through GMime (multipart,
// quoted-printable, base64, any charset GMime knows, HTML through its text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace email {

struct MailMessage {
  bool Parsed = false;     // GMime found a message in the bytes
  std::string From;        // the first mailbox of From:, its address only
  std::string Subject;     // decoded, in UTF-8
  std::string MessageId;   // without the angle brackets
  std::vector<std::string> References;  // the same, in order
  std::string AutoSubmitted;  // the header's value, trimmed
  std::string Precedence;
  bool ListHeaders = false;   // a List-* header is there
  bool Report = false;        // multipart/report: a delivery or read report
  std::string Text;           // the body's text in UTF-8, LF line ends
};

// Reads a whole message as the mail system hands it over. Never fails:
// what cannot be read is left empty, and Parsed false when there is no
// message at all.
MailMessage ReadMail(std::string_view bytes);

}  // namespace email
