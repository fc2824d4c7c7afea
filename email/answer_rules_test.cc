/*
 * Checks which addresses and message ids count as plain, and how a header value is kept to one
 * line. The addresses run through a table, each printed when its case fails, and the remaining
 * rules are checked one by one.
 */
#include "email/answer_rules.h"

#include <gtest/gtest.h>

#include "email/reply_mail.h"

namespace email {
namespace {

TEST(AnswerRulesTest, OnlyPlainAddressesAndMessageIdsGoIntoAHeaderOrOnSendmailsLine) {
  struct Case {
    const char* text;
    bool address;
  };
  const Case cases[] = {
      {"f6xyz@example.org", true},       {"Jean.Dupont+qsl@mail.example.co.uk", true},
      {"o'brien@example.ie", true},      {"a@b", true},
      {"", false},                       {"@example.org", false},
      {"someone", false},                {"-f@example.org", false},
      {"a@-example.org", false},         {"a b@example.org", false},
      {"a@b@c.org", false},              {"a@example..org", false},
      {"\"a\"@example.org", false},      {"a@example.org\r\nBcc: x@y", false},
      {"<a@example.org>", false},        {"a,b@example.org", false},
      {"a@exa_mple.org", false},         {"\xc3\xa9@example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainAddress(c.text), c.address) << c.text;
  // 250 letters and "@b.org" make 256 characters, two over the limit, so the length alone refuses
  // it.
  EXPECT_FALSE(PlainAddress(std::string(250, 'a') + "@b.org"));
  EXPECT_TRUE(SameAddress("QSL@Bureau.test", "qsl@bureau.TEST"));

  EXPECT_TRUE(PlainMessageId("1234.5678@mail.example.org"));
  for (const char* id : {"", "a b@c", "a>\n<b", "a\"b", "a\\b", "\xc3\xa9@x"}) EXPECT_FALSE(PlainMessageId(id)) << id;
}

TEST(AnswerRulesTest, HeaderValuesAreOneLineAndEncodedBeyondAscii) {
  EXPECT_EQ(HeaderValue("QSL cards at F6KQB"), "QSL cards at F6KQB");
  // CR and LF each become a blank, which keeps "Bcc: x" inside the value instead of starting a
  // header of its own.
  EXPECT_EQ(HeaderValue("a\r\nBcc: x"), "a  Bcc: x");
  EXPECT_EQ(HeaderValue("Cartes \xc3\xa0 F6KQB"), "=?UTF-8?B?Q2FydGVzIMOgIEY2S1FC?=");
}

}  // namespace
}  // namespace email
