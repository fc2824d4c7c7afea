// How an answer leaves: sendmail(1), which every mail system provides,
// started without a shell, the recipient its one argument after "--".
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace email {

class MailSender {
 public:
  virtual ~MailSender() = default;
  // Hands `message` (headers, an empty line, the body; LF line ends) to
  // the mail system's `sendmail` (an absolute path) for `recipient`, a
  // plain address. Empty when it took it, else what went wrong.
  virtual std::string Send(const std::string& sendmail, const std::string& recipient,
                           std::string_view message) = 0;
};

// sendmail run as `sendmail -i -f <> -- recipient`: the answer goes out with the null
// envelope sender, as RFC 3834 asks of an automatic answer, so that no
// bounce of it is ever answered in turn.
std::unique_ptr<MailSender> NewSendmail();

}  // namespace email
