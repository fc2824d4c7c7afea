// orvane: answers one QSL request message for a packet bulletin board.
#include <cstring>
#include <iostream>
#include <string>

#include "platform/env.h"
#include "privileges/privileges.h"
#include "responder/reply.h"
#include "responder/run.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << "usage: orvane [REQUESTFILE]\n"
                 "Answers the QSL request message in REQUESTFILE (ORVANE.SRV when none is\n"
                 "given): appends the reply to MAIL.IN, counts it in the month's report\n"
                 "file QSLmmyy.RPT and remembers the sender for orvane-notices in\n"
                 "NOTICES.DAT, with the settings of ORVANE.CNF, all in the current\n"
                 "directory. A command line holding -T only shows the version line.\n";
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "orvane 1.2 (" << responder::kNotice << ")\n";
    return 0;
  }
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  // Started as root in the board side's spool (a sysop trying a request by
  // hand), it writes as the spool's owner: a MAIL.IN, NOTICES.DAT or turn
  // left root's would fail every later request.
  std::string error;
  if (!privileges::BecomeOwnerOf(".", &error)) {
    std::cerr << "orvane: " << error << "\n";
    return responder::kReplyNotWritten;
  }
  std::unique_ptr<platform::Env> env = platform::NewPosixEnv(".");
  return responder::RunResponder(*env, tail, std::cout, std::cerr);
}
