// Which mail an automatic responder may answer (RFC 3834): never mail that
// is itself automatic, sent to a list, a bounce or a report, nor mail from
// the bureau's own address, so that no two responders answer each other
// for ever and nobody is sent mail that no person asked for.
#pragma once

#include <string>
#include <string_view>

namespace email {

struct MailMessage;

// An address that can stand as the one argument of sendmail and in a
// header as it is: local@domain, printable ASCII without blanks, quotes,
// angle brackets, commas or parentheses, not beginning with "-", the
// domain letters, digits, "-" and dots around them, at most 254 characters.
bool PlainAddress(std::string_view address);

// Addresses compared as mail systems do: the domain without regard to
// case, and the local part too (as nearly every system treats it).
bool SameAddress(std::string_view a, std::string_view b);

// Why `mail`, from the envelope sender `sender`, gets no answer from the
// bureau at `own_address`; empty when it is to be answered.
std::string WhyUnanswered(const MailMessage& mail, std::string_view sender, std::string_view own_address);

}  // namespace email
