// The mail reader: any bytes give a message or none, and whatever the mail
// holds, an answer to it has only the bureau's own headers, each one line.
#include "email/answer_rules.h"
#include "email/mail_reader.h"
#include "email/mail_request.h"
#include "email/reply_mail.h"
#include "tests/fuzz/fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const email::MailMessage mail = email::ReadMail(fuzz::Bytes(data, size));
  // The verdict is ignored; the call only has to return for any mail.
  email::WhyUnanswered(mail, "f6xyz@example.org", "qsl@bureau.test");
  const responder::Request request = email::RequestOfMail(mail, "f6xyz@example.org");
  fuzz::Check(request.WordList.find_first_of("\r\n") == std::string::npos, "no line end in the word list");
  // The sender's address is fixed, so its callsign must lead the list whatever the mail says. The
  // limit below adds up as 5 for F6XYZ, 1 for the character after it and 80 for the rest.
  fuzz::Check(request.WordList.starts_with("F6XYZ"), "the address's callsign asks first");
  fuzz::Check(request.WordList.size() <= 5 + 1 + 80, "the list is at most 80 characters");

  // The subject is passed on just as the reader gave it, so the header checks below also cover
  // text taken from the mail.
  email::Envelope envelope{"qsl@bureau.test", "f6xyz@example.org", mail.Subject, 0};
  const std::string answer = email::ComposeMail(envelope, {mail.Subject, mail.Text}, &mail);
  // Cuts before the blank line but keeps the LF of the last header, so each search for a line end
  // in the loop finds one.
  const std::string headers = answer.substr(0, answer.find("\n\n") + 1);
  fuzz::Check(headers.find('\r') == std::string::npos, "no CR in the headers");
  // "References:" stands without a blank, so it also matches when its value starts on a
  // continuation line.
  static constexpr std::string_view kNames[] = {"From: ",   "To: ",        "Subject: ",      "Date: ",
                                                "Auto-Submitted: ", "In-Reply-To: ", "References:",
                                                "MIME-Version: ",   "Content-Type: ", "Content-Transfer-Encoding: "};
  for (size_t start = 0; start < headers.size();) {
    const size_t end = headers.find('\n', start);
    const std::string_view line(headers.data() + start, end - start);
    bool known = line.starts_with(' ');
    for (std::string_view name : kNames) known = known || line.starts_with(name);
    fuzz::Check(known, "every header line is the bureau's own or a continuation");
    for (unsigned char c : line) fuzz::Check(c >= 0x20 && c < 0x7f, "headers are printable ASCII");
    start = end + 1;
  }
  return 0;
}
