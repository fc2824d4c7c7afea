// orvane-mail: answers one e-mail to the QSL bureau by e-mail. The mail
// system (Postfix's pipe(8)) starts it for each mail, as the board side's
// user, in the spool directory.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <memory>

#include "email/mail_sender.h"
#include "email/mail_settings.h"
#include "email/run.h"
#include "platform/env.h"
#include "scheduled/command_line.h"

namespace {

class StandardInput : public platform::SequentialFile {
 public:
  size_t Read(char* buffer, size_t n) override {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, n);
      if (got < 0 && errno == EINTR) continue;
      return got > 0 ? static_cast<size_t>(got) : 0;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  email::MailOptions options;
  std::string error;
  if (!email::ParseArguments(args, &options, &error)) {
    std::cerr << "orvane-mail: " << error << "\n" << email::UsageText();
    return email::kUsage;
  }
  if (options.Help || options.Version) {
    std::cout << (options.Help ? email::UsageText() : email::VersionText());
    return email::kHandled;
  }
  // sendmail ending early shows as a failed write, not as our end.
  std::signal(SIGPIPE, SIG_IGN);
  // Started as root, it becomes the spool's owner, as the board side's
  // other programs do; in a directory of root's own it refuses.
  if (!scheduled::BecomeSpoolOwner("orvane-mail", std::cerr)) return email::kTryLater;
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(".");
  StandardInput input;
  std::unique_ptr<email::MailSender> sender = email::NewSendmail();
  return email::RunMail(*env, options, input, *sender, std::cout, std::cerr);
}
