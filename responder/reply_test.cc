/*
 * Pins down the exact text of the reply message, first the count field and the callsign line
 * alone, then whole replies, where line order, padding and CR LF all matter. The whole-reply tests
 * share a fixture that writes a four-entry database to a temporary directory and fills in a
 * configuration. A test adjusts the configuration or counters, composes, and compares the text and
 * often the counters. Counters add up over the replies composed within one test; gtest builds a
 * new fixture for the next.
 */
#include "responder/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "database/entry.h"
#include "platform/testing/test_env.h"
#include "responder/request.h"
#include "spool/config.h"
#include "spool/report.h"

namespace responder {
namespace {

TEST(FormatCount, RightAlignsInFourOrShowsPercentAndLastThree) {
  // The minus sign takes one of the four places, so -999 still fits while -1000 needs five
  // characters and becomes "%000", losing its sign.
  const std::vector<std::pair<int16_t, std::string>> cases = {
      {0, "   0"},     {3, "   3"},     {-1, "  -1"},    {9999, "9999"},   {-999, "-999"},
      {10000, "%000"}, {12345, "%345"}, {-1000, "%000"}, {32767, "%767"}, {-32768, "%768"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(FormatCount(count), text) << count;
}

TEST(CallsignLine, CountFieldStartsAtTheNextMultipleOfFourteen) {
  EXPECT_EQ(CallsignLine("F6XYZA", 3), "F6XYZA           3 QSL\r\n");
  // 14 for the padded word, 4 for the count and 4 for " QSL" make 22, plus CR LF.
  EXPECT_EQ(CallsignLine("F6XYZA", 3).size(), 22u + 2u);
  EXPECT_EQ(CallsignLine("ABCDEFGHIJKLM", 0), "ABCDEFGHIJKLM    0 QSL\r\n");
  // A word of exactly 14 characters still needs a blank after it, so the count moves on to column
  // 28, which takes 14 blanks.
  EXPECT_EQ(CallsignLine("ABCDEFGHIJKLMN", 0), "ABCDEFGHIJKLMN" + std::string(14, ' ') + "   0 QSL\r\n");
  EXPECT_EQ(CallsignLine("ABCDEFGHIJKLMNO", 0), "ABCDEFGHIJKLMNO" + std::string(13, ' ') + "   0 QSL\r\n");
}

class ComposeReplyTest : public ::testing::Test {
 protected:
  ComposeReplyTest() : env_(dir_) {
    std::string db;
    for (auto [call, count] : std::vector<std::pair<const char*, int16_t>>{
             {"DL1ABC", 3}, {"F5ABC", 1}, {"F6XYZ", 2}, {"G3ZZZ", -1}}) {
      db += database::MakeEntry(call, count).Text();
    }
    dir_.Write("ORVANE.DAT", db);
    config_.OwnCall = "F6KQB";
    config_.DatabaseFile = "ORVANE.DAT";
    config_.FoundLines = {"Cards are waiting."};
    config_.ClosingLines = {"73"};
  }

  // Builds the request directly, without the upper-casing and the 80-character cut of WordListOf,
  // so a test can pass words in any case and length. Route stays empty, which leaves the "SP" line
  // without an "@" part.
  std::string Compose(const std::string& sender, const std::string& list) {
    Request request{sender, list.empty() ? sender : sender + " " + list, ""};
    return ComposeReply(env_, config_, request, counters_);
  }

  // Must be declared before env_, which is constructed from it.
  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
  spool::ResponderConfig config_;
  spool::MonthlyCounters counters_;
};

const char kHead[] = "ORVANE: 12-23-2026\r\nORVANE 1.1 QSL bureau request server\r\n";

TEST_F(ComposeReplyTest, ListsEveryWordOnceExceptTheRepeatedSender) {
  config_.AsOfText = "Database as of 12-20-2026";
  config_.HeaderLines = {"  Hello", ""};
  counters_ = {5, 10, 20};
  EXPECT_EQ(Compose("F6XYZ", "F5ABC F6XYZ F5ABC ON7ZZZ"),
            std::string("SP F6XYZ < F6KQB\r\n") + kHead +
                "Database as of 12-20-2026\r\n"
                "  Hello\r\n"
                "\r\n"
                "F6XYZ            2 QSL\r\n"
                "F5ABC            1 QSL\r\n"
                "F5ABC            1 QSL\r\n"
                "ON7ZZZ           0 QSL\r\n"
                "Cards are waiting.\r\n"
                "73\r\n"
                "/EX\r\n");
  EXPECT_EQ(counters_.Requests, 5);  // counted where the request is read
  // Four callsign lines bring 10 to 14: the sender's second mention is skipped, but the repeated
  // F5ABC is looked up again. Its card also counts twice: 20 + 2 + 1 + 1 + 0 = 24.
  EXPECT_EQ(counters_.Lookups, 14);
  EXPECT_EQ(counters_.Cards, 24);
}

TEST_F(ComposeReplyTest, LowerCaseSenderIsLookedUpAgainInUpperCase) {
  // The sender is compared with the list case-sensitively, so "F6XYZ" is no repeat of "f6xyz" and
  // gets its own line. ReadRequest can produce this pair, as it upper-cases the list but not the
  // sender.
  EXPECT_EQ(Compose("f6xyz", "F6XYZ"), std::string("SP f6xyz < F6KQB\r\n") + kHead +
                                           "f6xyz            0 QSL\r\n"
                                           "F6XYZ            2 QSL\r\n"
                                           "Cards are waiting.\r\n73\r\n/EX\r\n");
  EXPECT_EQ(counters_.Lookups, 2);
}

TEST_F(ComposeReplyTest, FoundLinesOnlyWhenTheListedCountsAddUpToSomethingElseThanZero) {
  EXPECT_EQ(Compose("ON7ZZZ", "PA3DEF"),
            std::string("SP ON7ZZZ < F6KQB\r\n") + kHead + "ON7ZZZ           0 QSL\r\nPA3DEF           0 QSL\r\n73\r\n/EX\r\n");
  // 1 and -1 cancel out.
  EXPECT_EQ(Compose("F5ABC", "G3ZZZ"),
            std::string("SP F5ABC < F6KQB\r\n") + kHead + "F5ABC            1 QSL\r\nG3ZZZ           -1 QSL\r\n73\r\n/EX\r\n");
  EXPECT_NE(Compose("F5ABC", "").find("Cards are waiting."), std::string::npos);
}

TEST_F(ComposeReplyTest, WordsBeginningWithASlashAreNeitherListedNorCounted) {
  // Only a leading slash excludes a word. F5ABC/P is looked up whole and does not find the card of
  // F5ABC.
  std::string reply = Compose("/EX", "/AB /EX F5ABC/P /X F5ABC");
  EXPECT_EQ(reply, std::string("SP /EX < F6KQB\r\n") + kHead +
                       "F5ABC/P          0 QSL\r\n"
                       "F5ABC            1 QSL\r\n"
                       "Cards are waiting.\r\n73\r\n/EX\r\n");
  EXPECT_EQ(counters_.Lookups, 2);
}

// The board takes "/EX" or "/AB" at the start of any 79-byte piece of a
// line for the end or the discard of the message.
TEST_F(ComposeReplyTest, NoLineCanEndTheMessageAtTheBoardsPieceOffsets) {
  const std::string x76(76, 'X'), x79(79, 'X');
  // "/AB" lands on a piece start only because of the blank put before the sender's "/EX": 3 + 76 +
  // 1 + 3 + 3 + 72 = 158, twice 79. Offsets must therefore be taken from the line as already
  // changed.
  config_.OwnCall = std::string(72, 'X') + "/AB";
  config_.AsOfText = x79 + "/EX as of";
  config_.HeaderLines = {"/EX", x79 + x79 + "/ab"};
  config_.ClosingLines = {"73 " + x76 + "/EX", x79.substr(1) + "/EX"};
  std::string sender = x76 + "/EX";  // "SP " and the sender: "/EX" at byte 80
  // The padding is worked out from the 82-character word, giving 2 blanks, before the protecting
  // blank goes in; the count field of this line thus starts one column late.
  std::string word = x79 + "/ex";
  EXPECT_EQ(Compose(sender, word),
            "SP " + x76 + " /EX < " + std::string(72, 'X') + " /AB\r\n" + kHead +  // bytes 80 and 159
                x79 + " /EX as of\r\n"
                " /EX\r\n" +
                x79 + x79 + " /ab\r\n" +
                sender + std::string(14 - 79 % 14, ' ') + "   0 QSL\r\n" +
                x79 + " /ex" + std::string(14 - 82 % 14, ' ') + "   0 QSL\r\n" +
                "73 " + x76 + " /EX\r\n" +
                x79.substr(1) + "/EX\r\n"  // byte 79: no piece begins there
                "/EX\r\n");
  EXPECT_EQ(counters_.Lookups, 2);
}

TEST_F(ComposeReplyTest, EmptySenderAndNoListGiveTheShortestReply) {
  config_.FoundLines.clear();
  config_.ClosingLines.clear();
  // An empty word list gives no callsign line and no lookup, so the single lookup counted below
  // comes from the second reply.
  EXPECT_EQ(Compose("", ""), std::string("SP  < F6KQB\r\n") + kHead + "/EX\r\n");
  EXPECT_EQ(Compose("F6XYZ", ""), std::string("SP F6XYZ < F6KQB\r\n") + kHead + "F6XYZ            2 QSL\r\n/EX\r\n");
  EXPECT_EQ(counters_.Lookups, 1);
}

}  // namespace
}  // namespace responder
