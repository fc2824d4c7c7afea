/*
 * Runs whole mails through RunMail in a temporary spool directory and checks what was sent, what
 * was written and what status came back. The fixture writes the configuration, the database and
 * the settings, and its Run and Notices helpers each do one run, with FakeSender keeping the
 * messages in place of sendmail. Files and sent messages last through a test, so later steps build
 * on earlier ones. The last test leaves the fixture aside and lets the real sender start small
 * shell scripts.
 */
#include "email/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/entry.h"
#include "email/mail_sender.h"
#include "platform/testing/test_env.h"
#include "responder/run.h"

namespace email {
namespace {

using namespace std::string_literals;

// The own callsign is in lower case here and comes out as F6KQB in the replies. "QSL report",
// "Requests:", "Lookups:" and "Cards:" come back as the labels of the report files, so a change
// here changes the reports expected below.
const char kConfig[] =
    "f6kqb\n"
    "ORVANE.DAT\n"
    "\n"
    "QSL report\n"
    "Requests:\n"
    "Lookups:\n"
    "Cards:\n"
    "1\n"
    "Cards for you:\n"
    "1\n"
    "Send an SASE to F6KQB.\n"
    "1\n"
    "73 de F6KQB\n";

// The limits differ from the defaults, 3 replies against 5 and 1 MB against 10 MB, so the tests
// also show that the file is read.
const char kSettings[] =
    "address = qsl@bureau.test\n"
    "sendmail = /usr/sbin/sendmail\n"
    "daily-replies = 3\n"
    "max-bytes = 1048576\n";

// The counts behind the expected numbers below: 3, 1 and 2 cards, 6 in all. ON7ZZZ is left out, so
// asking for it is a lookup that finds no cards.
std::string Database() {
  std::string db;
  for (auto [call, count] : std::vector<std::pair<const char*, int16_t>>{{"DL1ABC", 3}, {"F5ABC", 1}, {"F6XYZ", 2}}) {
    db += database::MakeEntry(call, count).Text();
  }
  return db;
}

// Hands out a string as the mail system's input and remembers how far it was read.
class StringInput : public platform::SequentialFile {
 public:
  explicit StringInput(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t Read(char* buffer, size_t n) override {
    // Cut to what is left, so at the end the result is 0, which RunMail's reading loop takes as
    // the end of the mail.
    n = std::min(n, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, buffer);
    at_ += n;
    return n;
  }
  bool AllRead() const { return at_ == bytes_.size(); }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

struct Sent {
  std::string sendmail, recipient, message;
};

// Stands in for sendmail. While `fail` is set, Send returns it as the error and records nothing;
// otherwise it records the message and returns the empty string, which RunMail reads as sent.
class FakeSender : public MailSender {
 public:
  std::string Send(const std::string& sendmail, const std::string& recipient, std::string_view message) override {
    if (!fail.empty()) return fail;
    sent.push_back({sendmail, recipient, std::string(message)});
    return "";
  }
  std::vector<Sent> sent;
  std::string fail;
};

// The body of a sent message, line by line.
std::vector<std::string> BodyLines(const std::string& message) {
  std::vector<std::string> lines;
  // The body starts after the first empty line, so the message must have one. ComposeMail writes
  // it even when there are no body lines.
  std::istringstream in(message.substr(message.find("\n\n") + 2));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The header names in order. Lines that begin with a blank continue the header before them, as the
// ids under References do, and are passed over. A header smuggled in through a line end would show
// up here under its own name.
std::vector<std::string> HeaderNames(const std::string& message) {
  std::vector<std::string> names;
  std::istringstream in(message.substr(0, message.find("\n\n")));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(' ')) names.push_back(line.substr(0, line.find(':')));
  }
  return names;
}

// The spool shared by the steps of one test. Counts, remembered addresses and sent messages carry
// over from run to run unless a test clears them.
class MailRunTest : public ::testing::Test {
 protected:
  MailRunTest() : env_(dir_) {
    dir_.Write("ORVANE.CNF", kConfig);
    dir_.Write("ORVANE.DAT", Database());
    dir_.Write("mail.conf", kSettings);
  }

  // One run with --notices. Both streams are emptied first, so out_ and err_ show this run alone;
  // sender_.sent is not, and keeps growing.
  int Notices() {
    MailOptions options;
    options.Notices = true;
    options.SettingsFile = dir_.File("mail.conf");
    options.SettingsNamed = true;
    options.NoticeSettingsFile = dir_.File("bulletin.conf");
    // Written before the run because a settings file that is named must exist, or RunNotices
    // returns kTryLater.
    dir_.Write("bulletin.conf", "notice-before = New cards:\nnotice-after = Send NOTICES-OFF to stop.\n");
    StringInput none("");
    out_.str("");
    err_.str("");
    return RunMail(env_, options, none, sender_, out_, err_);
  }

  // Replaces the whole database: a callsign not in `counts` is gone, not left at its old count.
  void SetCounts(const std::vector<std::pair<const char*, int16_t>>& counts) {
    std::string db;
    for (auto [call, count] : counts) db += database::MakeEntry(call, count).Text();
    dir_.Write("ORVANE.DAT", db);
  }

  // One mail from the envelope sender `sender`, which may differ from the From header inside
  // `mail`. Only err_ is emptied first, so it tells about the last run alone.
  int Run(const std::string& sender, const std::string& mail) {
    MailOptions options;
    options.Sender = sender;
    options.SenderGiven = true;
    options.SettingsFile = dir_.File("mail.conf");
    options.SettingsNamed = true;
    StringInput input(mail);
    err_.str("");
    const int status = RunMail(env_, options, input, sender_, out_, err_);
    // Asked only of handled mail, the refused and the too large included. A run that fails on its
    // settings returns before it reads anything.
    if (status == kHandled) {
      EXPECT_TRUE(input.AllRead()) << "the whole mail is taken from the mail system";
    }
    return status;
  }

  // env_ is built from dir_, and members are set up in the order they are declared, so dir_ must
  // stay first.
  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
  FakeSender sender_;
  std::ostringstream out_, err_;
};

// Sends the same request by packet and by mail and expects the same body lines, while each way
// counts in its own report.
TEST_F(MailRunTest, AnswersWithThePacketRepliesLinesAndCountsInItsOwnReport) {
  const std::string list = "Bonjour,\n= f5abc dl1abc on7zzz\n73\n";
  dir_.Write("REQ", "SP QSL < F6XYZ\nQSL?\n" + list + "/EX\n");
  std::ostringstream ignored;
  // The packet run comes first and leaves its answer in MAIL.IN and its counts in QSL1226.RPT,
  // both read below for comparison.
  ASSERT_EQ(responder::RunResponder(env_, "REQ", ignored, ignored), responder::kAnswered);
  std::vector<std::string> packet;
  std::istringstream mail_in(dir_.Read("MAIL.IN"));
  // The lines of MAIL.IN end in CR LF. getline takes off the LF and substr the CR, as the mail's
  // lines have neither.
  for (std::string line; std::getline(mail_in, line);) packet.push_back(line.substr(0, line.size() - 1));
  packet.erase(packet.begin());  // SP F6XYZ < F6KQB
  packet.pop_back();             // /EX
  const std::string packet_report = dir_.Read("QSL1226.RPT");

  ASSERT_EQ(Run("f6xyz@example.org", "From: Jean <f6xyz@example.org>\nSubject: QSL?\n"
                                     "Message-ID: <q1@example.org>\n\n" + list),
            kHandled)
      << err_.str();
  ASSERT_EQ(sender_.sent.size(), 1u);
  const Sent& sent = sender_.sent[0];
  EXPECT_EQ(sent.sendmail, "/usr/sbin/sendmail");
  EXPECT_EQ(sent.recipient, "f6xyz@example.org");
  EXPECT_EQ(BodyLines(sent.message), packet);
  // The sender's own callsign is answered too, though the list does not name it.
  EXPECT_EQ(packet[3], "F6XYZ            2 QSL");
  EXPECT_NE(sent.message.find("\nTo: f6xyz@example.org\n"), std::string::npos);
  EXPECT_NE(sent.message.find("\nAuto-Submitted: auto-replied\n"), std::string::npos);
  EXPECT_NE(sent.message.find("\nIn-Reply-To: <q1@example.org>\nReferences:\n <q1@example.org>\n"),
            std::string::npos);
  EXPECT_TRUE(sent.message.starts_with("From: qsl@bureau.test\n"));
  // Four lookups are the sender's F6XYZ and the three callsigns of the list; the six cards are 2 +
  // 1 + 3 + 0.
  EXPECT_EQ(dir_.Read("MAIL1226.RPT"), "QSL report 12\r\nRequests: 1\r\nLookups: 4\r\nCards: 6\r\n");
  // Compared with the copy taken before the mail run, so a mail counted in the packet report would
  // show.
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), packet_report);
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("MAILDAY.DAT").c_str(), &st), 0);
  // The file holds people's addresses, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(dir_.Read("MAILDAY.DAT"), "12-23-2026 1 f6xyz@example.org\r\n");
}

// One mail and what should become of it. When `answered` is true and `calls` is empty, an answer
// goes out but without a callsign line.
struct MailCase {
  const char* name;
  std::string sender;
  std::string mail;
  bool answered;
  std::vector<std::string> calls;  // the callsign lines' words, when answered
};

// `headers` must be empty or end in a line end, since the empty line before the body is made by
// the single line end added after it.
std::string Plain(const std::string& headers, const std::string& body = "= F5ABC\n") {
  return "From: someone@example.org\n" + headers + "\n" + body;
}

// Adds whole lines until `bytes` is reached, so the result may be longer by part of a line. The
// case below asks for 2 << 20, or 2097152 bytes, twice the max-bytes of kSettings.
std::string Big(size_t bytes) {
  std::string body;
  while (body.size() < bytes) body += "= F5ABC but a line of a very long mail that goes on and on\n";
  return body;
}

// A table of mails, each with its own outcome. Answered or not, each must end as handled, because
// kTryLater would bring the same mail back again.
TEST_F(MailRunTest, HostileAndOddMailIsAnsweredOrLeftAsTheRulesSay) {
  std::string thousand = "=";
  // Each callsign takes six characters with its blank. After the "=", 13 of them end at character
  // 79 and a fourteenth would end at 85, so a cut at 80 leaves the 13 expected in the table, F0ABC
  // to F9ABC and then F0ABC to F2ABC.
  for (int i = 0; i < 1000; ++i) thousand += " F" + std::to_string(i % 10) + "ABC";
  const std::string bureau = "qsl@bureau.test";
  const MailCase cases[] = {
      {"a plain request", "someone@example.org", Plain(""), true, {"F5ABC"}},
      {"the null sender", "", Plain(""), false, {}},
      {"<> as the sender", "<>", Plain(""), false, {}},
      {"MAILER-DAEMON, as pipe(8) gives the null sender", "MAILER-DAEMON", Plain(""), false, {}},
      {"a bounce from a mailer-daemon", "MAILER-DAEMON@mx.example.org",
       "From: Mail Delivery System <MAILER-DAEMON@mx.example.org>\nContent-Type: multipart/report; "
       "report-type=delivery-status; boundary=B\n\n--B\n\n= F5ABC\n--B--\n",
       false, {}},
      {"a delivery report from an ordinary address", "someone@example.org",
       Plain("Content-Type: multipart/report; report-type=delivery-status; boundary=B\n", "--B\n\n= F5ABC\n--B--\n"),
       false, {}},
      {"postmaster", "postmaster@example.org", Plain(""), false, {}},
      {"an owner- list address", "owner-hams@lists.example.org", Plain(""), false, {}},
      {"Auto-Submitted: auto-replied", "someone@example.org", Plain("Auto-Submitted: auto-replied\n"), false, {}},
      {"Auto-Submitted: auto-generated", "someone@example.org", Plain("Auto-Submitted: Auto-Generated (x)\n"), false, {}},
      {"Auto-Submitted: no is a person's", "someone@example.org", Plain("Auto-Submitted: no\n"), true, {"F5ABC"}},
      {"Precedence: bulk", "someone@example.org", Plain("Precedence: bulk\n"), false, {}},
      {"Precedence: list", "someone@example.org", Plain("Precedence: List\n"), false, {}},
      {"Precedence: junk", "someone@example.org", Plain("Precedence: junk\n"), false, {}},
      {"List-Id", "someone@example.org", Plain("List-Id: <hams.example.org>\n"), false, {}},
      {"List-Unsubscribe", "someone@example.org", Plain("List-Unsubscribe: <mailto:u@example.org>\n"), false, {}},
      {"a loop: the bureau's own envelope sender", bureau, Plain(""), false, {}},
      {"a loop: the bureau's own address in From, other case", "someone@example.org",
       "From: QSL@Bureau.TEST\n\n= F5ABC\n", false, {}},
      {"a sender with a shell's characters", "x;rm -rf /@example.org", Plain(""), false, {}},
      {"a sender that would be an option", "-oQ/tmp@example.org", Plain(""), false, {}},
      {"a sender with a line end", "a@example.org\nBcc: victim@example.org", Plain(""), false, {}},
      {"a sender without a domain", "someone", Plain(""), false, {}},
      {"HTML only", "someone@example.org",
       Plain("Content-Type: text/html\n", "<html><body><p>Hi</p><p>=&nbsp;dl1abc</p></body></html>\n"), true,
       {"DL1ABC"}},
      {"base64 body", "someone@example.org",
       Plain("MIME-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n", "PSBkbDFhYmMK\n"),
       true, {"DL1ABC"}},
      {"8-bit Latin-1 around the list", "someone@example.org",
       Plain("Content-Type: text/plain; charset=iso-8859-1\n", "Bonjour \xe0 tous\n= f5abc \xe9t\xe9\n"), true,
       {"F5ABC", "\xc3\xa9T\xc3\xa9"}},
      {"no list in the body: the Subject's callsigns", "someone@example.org",
       "From: someone@example.org\nSubject: Cards for DL1ABC and F5ABC please\n\nHello\n", true,
       {"DL1ABC", "F5ABC"}},
      {"no list in the body: the Subject after its =", "someone@example.org",
       "From: someone@example.org\nSubject: QSL = on7zzz\n\nHello\n", true, {"ON7ZZZ"}},
      {"a quoted list is someone else's", "someone@example.org",
       Plain("", "> = DL1ABC\nThanks\n= F5ABC\n"), true, {"F5ABC"}},
      {"1,000 callsigns: cut to 80 characters as on packet", "someone@example.org", Plain("", thousand + "\n"),
       true, {"F0ABC", "F1ABC", "F2ABC", "F3ABC", "F4ABC", "F5ABC", "F6ABC", "F7ABC", "F8ABC", "F9ABC", "F0ABC",
              "F1ABC", "F2ABC"}},
      {"larger than max-bytes", "someone@example.org", Plain("", Big(2 << 20)), false, {}},
      {"a CR LF header injection in the Subject", "someone@example.org",
       "From: someone@example.org\nSubject: =?utf-8?q?x=0D=0ABcc:_victim@example.org?=\n\n= F5ABC\n", true,
       {"F5ABC"}},
      {"a header injection in From", "someone@example.org",
       "From: =?utf-8?q?a=0D=0ABcc:_victim@example.org?= <someone@example.org>\n\n= F5ABC\n", true, {"F5ABC"}},
      {"an injected Message-ID is left out", "someone@example.org",
       "From: someone@example.org\nMessage-ID: <a@b>\n\tBcc: victim@example.org\n\n= F5ABC\n", true, {"F5ABC"}},
      {"an encoded CR LF in the Message-ID is left out", "someone@example.org",
       "From: someone@example.org\nMessage-ID: =?utf-8?q?a=0D=0ABcc:_victim@example.org?=\n\n= F5ABC\n", true,
       {"F5ABC"}},
      {"a Message-ID and References with blanks and quotes are left out", "someone@example.org",
       "From: someone@example.org\nMessage-ID: <a b@c>\nReferences: <a\"b@c>\n\n= F5ABC\n", true, {"F5ABC"}},
      {"malformed MIME: no boundary", "someone@example.org",
       Plain("MIME-Version: 1.0\nContent-Type: multipart/mixed\n", "= F5ABC\n"), true, {}},
      {"malformed MIME: bad base64 and an unknown charset", "someone@example.org",
       Plain("Content-Type: text/plain; charset=x-nonsense\nContent-Transfer-Encoding: base64\n", "!!!!\n"), true,
       {}},
      {"binary rubbish: no message", "someone@example.org", "\x01\x02\xff\xfe\n\n\x00\x00"s, false, {}},
      {"a list that would end the board's message", "someone@example.org", Plain("", "= /EX F5ABC /AB\n"), true,
       {"F5ABC"}},
  };
  int answered = 0;
  for (const MailCase& c : cases) {
    const size_t before = sender_.sent.size();
    // Many cases share one sender. Without emptying the day's counts, its fourth answer would be
    // refused for the daily limit of 3 and not for the rule under test.
    dir_.Write("MAILDAY.DAT", "");
    EXPECT_EQ(Run(c.sender, c.mail), kHandled) << c.name << ": " << err_.str();
    // ASSERT, not EXPECT: the checks below take the last message sent, which would be an earlier
    // case's, or none at all, if this one was not answered.
    ASSERT_EQ(sender_.sent.size(), before + (c.answered ? 1 : 0)) << c.name << ": " << err_.str();
    if (!c.answered) {
      EXPECT_NE(err_.str().find("not answered: "), std::string::npos) << c.name;
      continue;
    }
    ++answered;
    const Sent& sent = sender_.sent.back();
    EXPECT_EQ(sent.recipient, c.sender) << c.name;
    const std::vector<std::string> names = HeaderNames(sent.message);
    for (const std::string& name : names) {
      // A closed list of the headers ComposeMail writes, so a Bcc or another header brought in by
      // the request fails here, whatever its value.
      EXPECT_TRUE(name == "From" || name == "To" || name == "Subject" || name == "Date" ||
                  name == "Auto-Submitted" || name == "In-Reply-To" || name == "References" ||
                  name == "MIME-Version" || name == "Content-Type" || name == "Content-Transfer-Encoding")
          << c.name << ": " << name;
    }
    EXPECT_EQ(sent.message.find('\r'), std::string::npos) << c.name;
    const std::string headers = sent.message.substr(0, sent.message.find("\n\n") + 1);
    // " b@c" comes from the Message-ID with a blank in it, "victim" from the cases that try to add
    // a Bcc line. Neither may be found even inside a permitted header.
    EXPECT_EQ(headers.find(" b@c"), std::string::npos) << c.name;
    EXPECT_EQ(headers.find("victim"), std::string::npos) << c.name;
    std::vector<std::string> calls;
    for (const std::string& line : BodyLines(sent.message)) {
      // A callsign line ends in " QSL" and its first word is the callsign. "someone" is no
      // callsign, so the sender adds no line of its own. In the Latin-1 case the accented letters
      // come back in UTF-8, with only the plain t between them raised to a capital.
      if (line.ends_with(" QSL")) calls.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(calls, c.calls) << c.name;
  }
  // 15 characters for the first line with its CR LF, 10 for "Requests: " and 2 for the number make
  // 27. This holds while the answered cases number from 10 to 99; now they are 17. Refused mails
  // are not in the count.
  EXPECT_EQ(dir_.Read("MAIL1226.RPT").substr(0, 27), "QSL report 12\r\nRequests: " + std::to_string(answered));
  // A mail run leaves the packet side's files alone: no packet report, no MAIL.IN, and the
  // database unchanged.
  EXPECT_FALSE(dir_.Exists("QSL1226.RPT"));
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));
  EXPECT_EQ(dir_.Read("ORVANE.DAT"), Database());
}

TEST_F(MailRunTest, AForgedSenderIsAnsweredAtMostTheDailyNumberOfTimes) {
  // Three are answered and three refused, all of them handled. The refusal checked next is the
  // last run's, as Run empties err_ each time.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Run("Victim@Example.org", Plain("")), kHandled);
  EXPECT_NE(err_.str().find("not answered: answered 3 times today already (from Victim@Example.org)"), std::string::npos);
  EXPECT_EQ(Run("other@example.org", Plain("")), kHandled);
  // Three to the first address and one to the other, whose count is its own.
  ASSERT_EQ(sender_.sent.size(), 4u);
  EXPECT_EQ(sender_.sent[3].recipient, "other@example.org");
  // Addresses are counted in lower case, so writing one with other capitals does not start a new
  // count, although the log shows it as it was given.
  EXPECT_EQ(dir_.Read("MAILDAY.DAT"), "12-23-2026 1 other@example.org\r\n12-23-2026 3 victim@example.org\r\n");
  // The next day counts anew.
  env_.today = {2026, 12, 24};
  EXPECT_EQ(Run("victim@example.org", Plain("")), kHandled);
  EXPECT_EQ(sender_.sent.size(), 5u);
  // The lines of the day before are dropped at the first answer of the new day, so the file does
  // not grow from day to day.
  EXPECT_EQ(dir_.Read("MAILDAY.DAT"), "12-24-2026 1 victim@example.org\r\n");
}

TEST_F(MailRunTest, WhatALaterTryMayMendIsTriedAgainAndCountedOnlyOnce) {
  sender_.fail = "sendmail ended with status 75";
  EXPECT_EQ(Run("someone@example.org", Plain("")), kTryLater);
  EXPECT_NE(err_.str().find("sendmail ended with status 75; tried again later"), std::string::npos);
  // The counts are written only after a successful sending, so a failed one leaves neither file
  // behind.
  EXPECT_FALSE(dir_.Exists("MAIL1226.RPT"));
  EXPECT_FALSE(dir_.Exists("MAILDAY.DAT"));
  sender_.fail.clear();
  EXPECT_EQ(Run("someone@example.org", Plain("")), kHandled);
  EXPECT_EQ(sender_.sent.size(), 1u);
  // One request although the mail was tried twice. The one lookup is F5ABC with its one card.
  EXPECT_EQ(dir_.Read("MAIL1226.RPT"), "QSL report 12\r\nRequests: 1\r\nLookups: 1\r\nCards: 1\r\n");

  // A database that cannot be read would answer nothing but zeros.
  ::chmod(dir_.File("ORVANE.DAT").c_str(), 0);
  // Root can read a file whatever its mode, so the case is checked only for other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(Run("someone@example.org", Plain("")), kTryLater);
    // Still the one message from before: no answer went out without the database.
    EXPECT_EQ(sender_.sent.size(), 1u);
  }
  ::chmod(dir_.File("ORVANE.DAT").c_str(), 0644);
  dir_.Write("mail.conf", "sendmail = /usr/sbin/sendmail\n");
  EXPECT_EQ(Run("someone@example.org", Plain("")), kTryLater);
  EXPECT_NE(err_.str().find("no address in"), std::string::npos);
  ::unlink(dir_.File("ORVANE.CNF").c_str());
  // The good settings are put back, so the missing ORVANE.CNF is the only cause left for the
  // failure.
  dir_.Write("mail.conf", kSettings);
  EXPECT_EQ(Run("someone@example.org", Plain("")), kTryLater);
  EXPECT_EQ(sender_.sent.size(), 1u);
}

// Follows two addresses through the notices: asked, told of a rise, refused by sendmail, signed
// off and forgotten. Each step relies on the counts in MAILASK.DAT that the step before left.
TEST_F(MailRunTest, AnAddressThatAskedIsToldOncePerRiseByEMailUntilNoticesOff) {
  // F6XYZ comes from the envelope sender, as neither the list nor the From header names it.
  // "notacall" is no station callsign, so StationsTold drops it and it gets no line below.
  ASSERT_EQ(Run("F6XYZ@example.org", Plain("", "= f5abc dl1abc notacall\n")), kHandled);
  ASSERT_EQ(Run("john@example.org", Plain("", "= f5abc\n")), kHandled);
  // Each line keeps the count last told to the address. A notice is due only when more cards than
  // that are waiting.
  EXPECT_EQ(dir_.Read("MAILASK.DAT"),
            "DL1ABC      3 12-23-2026 ON  f6xyz@example.org\r\n"
            "F5ABC       1 12-23-2026 ON  f6xyz@example.org\r\n"
            "F6XYZ       2 12-23-2026 ON  f6xyz@example.org\r\n"
            "F5ABC       1 12-23-2026 ON  john@example.org\r\n");
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("MAILASK.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The same request again the same day, told the same: the file is left
  // as it is, not written and synced again.
  ASSERT_EQ(Run("john@example.org", Plain("", "= f5abc\n")), kHandled);
  struct stat again;
  ASSERT_EQ(::stat(dir_.File("MAILASK.DAT").c_str(), &again), 0);
  // The same inode number shows that the file was not replaced by a new one.
  EXPECT_EQ(again.st_ino, st.st_ino);
  sender_.sent.clear();

  EXPECT_EQ(Notices(), kHandled) << err_.str();
  // The database still has the counts that the answers gave, so there is no rise to tell.
  EXPECT_TRUE(sender_.sent.empty());
  // Cards arrive for two of F6XYZ's callsigns, and fewer wait for its own.
  SetCounts({{"DL1ABC", 5}, {"F5ABC", 1}, {"F6XYZ", 1}, {"G4ABC", 2}});
  SetCounts({{"DL1ABC", 5}, {"F5ABC", 4}, {"F6XYZ", 1}});
  // DL1ABC rises from 3 to 5 and F5ABC from 1 to 4, while F6XYZ falls from 2 to 1 and is not told.
  // The first address gets both rises in one mail, the second only F5ABC.
  EXPECT_EQ(Notices(), kHandled) << err_.str();
  ASSERT_EQ(sender_.sent.size(), 2u);
  EXPECT_EQ(sender_.sent[0].recipient, "f6xyz@example.org");
  EXPECT_EQ(BodyLines(sender_.sent[0].message),
            (std::vector<std::string>{"New cards:", "DL1ABC           5 QSL", "F5ABC            4 QSL",
                                      "Send NOTICES-OFF to stop."}));
  EXPECT_NE(sender_.sent[0].message.find("\nAuto-Submitted: auto-generated\n"), std::string::npos);
  // A notice has a subject of its own, not the one that mail.conf sets for answers.
  EXPECT_NE(sender_.sent[0].message.find("\nSubject: QSL cards waiting at F6KQB\n"), std::string::npos);
  EXPECT_EQ(sender_.sent[1].recipient, "john@example.org");
  // Four callsigns are three lines of the first address and one of the second; F5ABC counts once
  // for each.
  EXPECT_EQ(out_.str(), "orvane-mail: 2 notices sent by e-mail; 4 callsigns of addresses remembered\n");
  // Once per rise.
  EXPECT_EQ(Notices(), kHandled);
  EXPECT_EQ(sender_.sent.size(), 2u);

  // A refused notice waits for the next run, and is not told meanwhile.
  SetCounts({{"DL1ABC", 6}, {"F5ABC", 4}, {"F6XYZ", 1}});
  sender_.fail = "sendmail ended with status 75";
  // The count told stays at 5 after the refusal, so the next run finds the rise to 6 again and
  // sends it.
  EXPECT_EQ(Notices(), kTryLater);
  sender_.fail.clear();
  EXPECT_EQ(Notices(), kHandled);
  ASSERT_EQ(sender_.sent.size(), 3u);
  EXPECT_EQ(BodyLines(sender_.sent[2].message)[1], "DL1ABC           6 QSL");

  // NOTICES-OFF by replying drops the address, every line of it.
  EXPECT_EQ(Run("f6xyz@example.org", "From: f6xyz@example.org\nSubject: Re: QSL cards waiting at F6KQB\n\n"
                                     "= NOTICES-OFF\n> New cards:\n"),
            kHandled);
  // The count is now 4, as told by the notice, while the date is still that of the request.
  EXPECT_EQ(dir_.Read("MAILASK.DAT"), "F5ABC       4 12-23-2026 ON  john@example.org\r\n");
  // The rises are on callsigns only the dropped address had asked about. F5ABC stays at 4, so the
  // other address has nothing to hear either.
  SetCounts({{"DL1ABC", 9}, {"F5ABC", 4}, {"F6XYZ", 9}});
  sender_.sent.clear();
  EXPECT_EQ(Notices(), kHandled);
  EXPECT_TRUE(sender_.sent.empty());

  // Forgotten after the notices' months without a request.
  env_.today = {2027, 12, 23};
  EXPECT_EQ(Notices(), kHandled);
  EXPECT_EQ(dir_.Read("MAILASK.DAT"), "");
  EXPECT_EQ(out_.str(), "orvane-mail: 0 notices sent by e-mail, 1 forgotten; 0 callsigns of addresses remembered\n");
}

TEST(SendmailTest, RunsTheProgramWithoutAShellTheRecipientAfterDoubleDash) {
  // As orvane-mail's main() does: a sendmail that ends early is a failed
  // write, not the end of the caller.
  std::signal(SIGPIPE, SIG_IGN);
  platform::testing::TempDir dir;
  // Writes each argument in brackets to a file named after the script, and its input to another.
  // The brackets show where an argument begins and ends, so one split in two would be seen.
  dir.Write("sendmail", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.args\"\ncat > \"$0.in\"\n");
  ::chmod(dir.File("sendmail").c_str(), 0755);
  std::unique_ptr<MailSender> sendmail = NewSendmail();
  EXPECT_EQ(sendmail->Send(dir.File("sendmail"), "a$(id)@example.org", "Subject: x\n\nbody\n"), "");
  // "$(id)" arrives as it was written, so no shell has expanded it. "-f <>" gives the answer the
  // null sender, so a bounce of it does not come back to the bureau, and after "--" a recipient
  // beginning with "-" cannot be taken as an option.
  EXPECT_EQ(dir.Read("sendmail.args"), "[-i][-f][<>][--][a$(id)@example.org]");
  EXPECT_EQ(dir.Read("sendmail.in"), "Subject: x\n\nbody\n");
  dir.Write("failing", "#!/bin/sh\nexit 75\n");
  ::chmod(dir.File("failing").c_str(), 0755);
  // This script ends without reading its input. The exit status must still be reported, whether or
  // not the write to it failed.
  EXPECT_EQ(sendmail->Send(dir.File("failing"), "a@example.org", "x"), dir.File("failing") + " ended with status 75");
  // A program that cannot be started must give some error text; its wording is left open.
  EXPECT_NE(sendmail->Send(dir.File("missing"), "a@example.org", "x"), "");
}

}  // namespace
}  // namespace email
