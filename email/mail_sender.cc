/*
 * Runs sendmail with the message as its input and hands back the error text, empty on success; the
 * "--" keeps a recipient that begins with "-" from being read as an option.
 */
#include "email/mail_sender.h"

#include "platform/child_process.h"

namespace email {

namespace {

class Sendmail : public MailSender {
 public:
  std::string Send(const std::string& sendmail, const std::string& recipient, std::string_view message) override {
    return platform::RunWithInput({sendmail, "-i", "-f", "<>", "--", recipient}, message);
  }
};

}  // namespace

std::unique_ptr<MailSender> NewSendmail() { return std::make_unique<Sendmail>(); }

}  // namespace email
