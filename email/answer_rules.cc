/*
 * Decides whether a mail may be answered and, when it may not, says why in words. WhyUnanswered
 * runs its tests in a fixed order and returns at the first that applies, so a mail with several
 * grounds reports one. PlainAddress judges the form of an address alone, while the other tests
 * compare lower-cased text.
 */
#include "email/answer_rules.h"

#include <algorithm>
#include <cctype>

#include "email/mail_reader.h"

namespace email {

namespace {

constexpr size_t kLongestAddress = 254;

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, and a byte above 127 is negative
  // where char is signed, hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool LocalCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+/=?^_`{|}~.-").find(c) !=
                                                           std::string_view::npos;
}

bool DomainCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// The local part of an address, or the whole when it holds no "@".
std::string LocalPart(std::string_view address) { return Lower(address.substr(0, address.rfind('@'))); }

// Senders that stand for a mail system rather than a person (RFC 3834,
// section 2, and the names mail systems send their reports from).
bool SystemSender(std::string_view address) {
  const std::string local = LocalPart(address);
  return local == "mailer-daemon" || local == "postmaster" || local == "mail-daemon" ||
         local.starts_with("owner-") || local.ends_with("-request") || local == "listserv" ||
         local == "majordomo" || local.starts_with("bounce") || local == "noreply" || local == "no-reply";
}

}  // namespace

bool PlainAddress(std::string_view address) {
  const size_t at = address.find('@');
  if (address.empty() || address.size() > kLongestAddress || at == std::string_view::npos || at == 0 ||
      address.find('@', at + 1) != std::string_view::npos || address.front() == '-') {
    return false;
  }
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  // The test for an empty domain must stay ahead of front() and back(), which are undefined on an
  // empty view; "a@" stops there.
  return std::all_of(local.begin(), local.end(), LocalCharacter) && !domain.empty() &&
         std::all_of(domain.begin(), domain.end(), DomainCharacter) && domain.front() != '.' &&
         domain.back() != '.' && domain.front() != '-' && domain.find("..") == std::string_view::npos;
}

bool SameAddress(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

std::string WhyUnanswered(const MailMessage& mail, std::string_view sender, std::string_view own_address) {
  if (!mail.Parsed) return "no message in it";
  // Tested before the form of the address, since an empty sender would also fail PlainAddress and
  // be reported with the wrong reason.
  if (sender.empty() || sender == "<>") return "the null sender (a bounce)";
  if (SystemSender(sender)) return "sent by a mail system (" + std::string(sender) + ")";
  if (!PlainAddress(sender)) return "a sender that cannot be answered";
  if (SameAddress(sender, own_address) || SameAddress(mail.From, own_address)) return "sent by the bureau itself";
  if (!mail.From.empty() && SystemSender(mail.From)) return "From: a mail system";
  // The value is cut at the first blank, ";" or "(", so "No (typed)" becomes "no" and passes,
  // while "auto-replied; x=1" is refused. An absent header passes as well.
  if (!mail.AutoSubmitted.empty() && Lower(mail.AutoSubmitted.substr(0, mail.AutoSubmitted.find_first_of(" ;("))) != "no") {
    return "Auto-Submitted: " + Lower(mail.AutoSubmitted);
  }
  const std::string precedence = Lower(mail.Precedence);
  if (precedence == "bulk" || precedence == "list" || precedence == "junk") return "Precedence: " + precedence;
  if (mail.ListHeaders) return "list mail";
  if (mail.Report) return "a delivery or read report";
  return "";
}

}  // namespace email
