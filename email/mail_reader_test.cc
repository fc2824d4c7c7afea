/*
 * Feeds whole messages, written as string literals, to ReadMail and compares the fields it fills.
 * The body cases are a table run by one loop; headers and empty input have tests of their own.
 * Expected texts spell their non-ASCII characters as UTF-8 bytes, so a wrong charset conversion
 * shows up as a byte difference.
 */
#include "email/mail_reader.h"

#include <gtest/gtest.h>

#include "email/html_text.h"

namespace email {
namespace {

struct BodyCase {
  const char* name;
  std::string mail;
  std::string text;  // the body's text as read
};

TEST(MailReaderTest, BodiesOfEveryEncodingAndCharsetReadAsUtf8Text) {
  // Some rows depend on their order or bytes. In Latin-1, =E7 is the byte E7 and must come out as
  // C3 A7, while =3D is a plain "=". Bytes 80, 93 and 94 are the euro sign and curly quotes in
  // windows-1252 but control characters in Latin-1, so that row tells the two apart. The HTML
  // alternative stands before the plain one, and the attachments before "= MINE", so taking simply
  // the first text would fail.
  const BodyCase cases[] = {
      {"plain, no MIME", "From: a@b.org\nSubject: x\n\n= F6ABC\n", "= F6ABC\n"},
      {"CR LF lines", "From: a@b.org\r\n\r\n= F6ABC\r\n73\r\n", "= F6ABC\n73\n"},
      {"quoted-printable Latin-1",
       "From: a@b.org\nMIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1\n"
       "Content-Transfer-Encoding: quoted-printable\n\nJ'ai re=E7u =3D F6ABC\n",
       "J'ai re\xc3\xa7u = F6ABC\n"},
      {"base64 UTF-8",
       "From: a@b.org\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: base64\n\nw6AgPSBGNkFCQwo=\n",
       "\xc3\xa0 = F6ABC\n"},
      {"windows-1252 8-bit",
       "From: a@b.org\nMIME-Version: 1.0\nContent-Type: text/plain; charset=windows-1252\n"
       "Content-Transfer-Encoding: 8bit\n\n\x80 \x93= F6ABC\x94\n",
       "\xe2\x82\xac \xe2\x80\x9c= F6ABC\xe2\x80\x9d\n"},
      {"8-bit without a charset, not UTF-8: Latin-1", "From: a@b.org\n\n\xe9t\xe9\n", "\xc3\xa9t\xc3\xa9\n"},
      {"multipart/alternative: the plain part",
       "From: a@b.org\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=XX\n\n"
       "--XX\nContent-Type: text/html\n\n<p>= HTML</p>\n--XX\nContent-Type: text/plain\n\n= PLAIN\n--XX--\n",
       "= PLAIN"},  // the line end before a boundary is the boundary's
      {"HTML only: its text, line by line",
       "From: a@b.org\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
       "<html><head><style>p{}</style><title>t</title></head><body><p>Hello</p>"
       "<div>=&nbsp;F6ABC&amp;<b>G4XYZ</b></div><script>= NO</script></body></html>\n",
       "Hello\n= F6ABC&G4XYZ\n"},
      {"an attached text and an attached message are not read",
       "From: a@b.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n"
       "--B\nContent-Type: text/plain; name=x.txt\nContent-Disposition: attachment\n\n= ATTACHED\n"
       "--B\nContent-Type: message/rfc822\n\nFrom: c@d.org\n\n= FORWARDED\n"
       "--B\nContent-Type: text/plain\n\n= MINE\n--B--\n",
       "= MINE"},
      {"multipart without its closing boundary",
       "From: a@b.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
       "Content-Type: text/plain\n\n= F6ABC\n",
       "= F6ABC\n"},
  };
  // The checks are EXPECT, not ASSERT, so one failing row does not hide the rows after it; the
  // name tells which row it was.
  for (const BodyCase& c : cases) {
    const MailMessage mail = ReadMail(c.mail);
    EXPECT_TRUE(mail.Parsed) << c.name;
    EXPECT_EQ(mail.Text, c.text) << c.name;
  }
}

TEST(MailReaderTest, HeadersTheRulesLookAt) {
  const MailMessage mail = ReadMail(
      "From: \"Jean\" <F6XYZ@Example.ORG>\n"
      "Subject: =?iso-8859-1?q?re=E7u?= = F6ABC\n"
      "Message-ID: <m1@example.org>\n"
      "References: <r1@x> <r2@y>\n"
      "Auto-Submitted: no\n"
      "Precedence: bulk\n"
      "List-Id: <hams.example.org>\n"
      "\n= F6ABC\n");
  // The display name is dropped and the address keeps its capitals.
  EXPECT_EQ(mail.From, "F6XYZ@Example.ORG");
  // The encoded word is decoded from Latin-1, and the blank between it and the plain text after it
  // stays.
  EXPECT_EQ(mail.Subject, "re\xc3\xa7u = F6ABC");
  EXPECT_EQ(mail.MessageId, "m1@example.org");
  EXPECT_EQ(mail.References, (std::vector<std::string>{"r1@x", "r2@y"}));
  EXPECT_EQ(mail.AutoSubmitted, "no");
  EXPECT_EQ(mail.Precedence, "bulk");
  EXPECT_TRUE(mail.ListHeaders);
  EXPECT_FALSE(mail.Report);
  // The type counts even without a MIME-Version header, which this message lacks.
  EXPECT_TRUE(ReadMail("From: a@b.org\nContent-Type: multipart/report; report-type=delivery-status; boundary=Q\n\n"
                       "--Q\n\nfailed\n--Q--\n")
                  .Report);
}

TEST(MailReaderTest, NothingAtAllIsNoMessage) {
  EXPECT_FALSE(ReadMail("").Parsed);
  EXPECT_EQ(TextOfHtml(""), "");
  // The line break ends the first line, and the paragraph ends the second although it is never
  // closed.
  EXPECT_EQ(TextOfHtml("<p>a<br>b"), "a\nb\n");
}

}  // namespace
}  // namespace email
