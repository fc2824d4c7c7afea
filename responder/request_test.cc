/*
 * Feeds small request files through ReadRequest and word lists through NextWord, and checks the
 * fields and words that come out. The table cases write their text as REQ in a temporary
 * directory, read it back through a test environment and compare Sender and WordList. Route has a
 * test of its own, since it depends only on the routing lines right after the title.
 */
#include "responder/request.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/test_env.h"

namespace responder {
namespace {

using namespace std::string_literals;

struct RequestCase {
  const char* name;
  // A std::string, so that a case built with the s suffix keeps its NUL bytes; a plain literal
  // would end at the first one.
  std::string file;
  const char* sender;     // nullptr: no message line
  // Not looked at when sender is nullptr.
  std::string word_list;
};

// GoogleTest finds this by argument lookup and shows the case's name in failures. The suite passes
// no name generator, so the tests themselves are only numbered.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ReadRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ReadRequestTest, FindsSenderAndList) {
  const RequestCase& c = GetParam();
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  dir.Write("REQ", c.file);
  std::optional<Request> request = ReadRequest(env, "REQ");
  if (!c.sender) {
    EXPECT_FALSE(request.has_value());
    return;
  }
  // Must be an ASSERT: the lines below dereference the optional.
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->Sender, c.sender);
  EXPECT_EQ(request->WordList, c.word_list);
}

// Without the "=" and the leading blank the list has 99 characters, so it is cut. The last blank
// among the first 80 is at index 74, which leaves the A's and that blank; the final TrimEnd takes
// the blank off.
const std::string k100 = "= " + std::string(74, 'A') + " " + std::string(24, 'B') + "\r\n";  // blank at 75

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRequestTest,
    ::testing::Values(
        RequestCase{"board_temp_file",
                    "SP QSL < F6XYZ\nQSL?\nR:261223/0731Z @:F6KQB.FRPA\r\nR:261223/0712Z\r\n\r\nHello\r\n"
                    "= f5abc dl1abc\r\n73\r\n\n/EX\n",
                    "F6XYZ", "F6XYZ F5ABC DL1ABC"},
        RequestCase{"dos_cr_lines", "SP QSL < F6XYZ\rtitle\r=f5abc\r", "F6XYZ", "F6XYZ F5ABC"},
        RequestCase{"cr_lf_lines_keep_no_cr", "SP QSL < F6XYZ\r\ntitle\r\n= f5abc\r\n\r\n/EX\r\n", "F6XYZ",
                    "F6XYZ F5ABC"},
        RequestCase{"empty_file", "", nullptr, ""},
        RequestCase{"lower_case_sp_is_not_found", "sp qsl < f6xyz\ntitle\n= f5abc\n", nullptr, ""},
        RequestCase{"sp_inside_a_word", "DISPLAY < G4NOP now\nSP QSL < F6XYZ\n= f5abc\n", "G4NOP",
                    "G4NOP F5ABC"},
        RequestCase{"no_less_than_sign", "SP QSL\ntitle\n", "SP", "SP"},
        RequestCase{"sender_ends_at_blank", "SP QSL <   f6xyz $:4711_F6XYZ\ntitle\n=F6XYZ\n", "f6xyz",
                    "f6xyz F6XYZ"},
        RequestCase{"empty_sender", "SP QSL <\ntitle\n", "", ""},
        RequestCase{"title_skipped_even_as_list", "SP QSL < F6XYZ\n= f5abc\nbody\n", "F6XYZ", "F6XYZ"},
        RequestCase{"blank_before_routing_is_body", "SP QSL < F6XYZ\nt\n R:x\n= f5abc\n", "F6XYZ", "F6XYZ F5ABC"},
        RequestCase{"blanks_around_equals", "SP QSL < F6XYZ\nt\nR:x\n   =   f5abc  dl1abc   \n", "F6XYZ",
                    "F6XYZ F5ABC  DL1ABC"},
        RequestCase{"only_first_list", "SP QSL < F6XYZ\nt\n=f5abc\n=dl1abc\n", "F6XYZ", "F6XYZ F5ABC"},
        RequestCase{"list_on_last_line", "SP QSL < F6XYZ\nt\nR:x\nhello\n=f5abc", "F6XYZ", "F6XYZ F5ABC"},
        RequestCase{"ends_in_routing_headers", "SP QSL < F6XYZ\nt\nR:x\nR:=f5abc", "F6XYZ", "F6XYZ"},
        RequestCase{"eof_mark_ends_data", "SP QSL < F6XYZ\nt\n\x1a=f5abc\n", "F6XYZ", "F6XYZ"},
        RequestCase{"long_list_cut_at_last_blank", "SP QSL < F6XYZ\nt\n" + k100, "F6XYZ",
                    "F6XYZ " + std::string(74, 'A')},
        RequestCase{"long_first_word_loses_list", "SP QSL < F6XYZ\nt\n=" + std::string(81, 'A') + " B\n", "F6XYZ",
                    "F6XYZ"},
        RequestCase{"nul_bytes_trimmed", "SP QSL < \0F6XYZ\nt\n=\0f5abc\0\0\n"s, "F6XYZ",
                    "F6XYZ F5ABC"}));

TEST(NextWord, OnlyABlankEndsAWord) {
  // The first word runs from index 3 to the blank at 14, across the tab at 8; the second from 16
  // to 22.
  std::string list = " \t F6XYZ\tF5ABC  DL1ABC \t";
  size_t position = 0;
  EXPECT_EQ(NextWord(list, position), "F6XYZ\tF5ABC");
  EXPECT_EQ(NextWord(list, position), "DL1ABC");
  EXPECT_EQ(NextWord(list, position), "");
  // The position stays at the list's size, 24, so asking again past the end still gives an empty
  // word.
  EXPECT_EQ(NextWord(list, position), "");
}

}  // namespace
}  // namespace responder

namespace responder {
namespace {

// The reply goes back to the board that the last routing line names.
TEST(ReadRequestRoute, IsTheOriginOfAForwardedRequestOnly) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  // In the third case the list follows the title directly, so reading stops there and the later
  // "R:" line is never seen as routing.
  const std::pair<std::string, const char*> cases[] = {
      {"SP QSL < G4XYZ\nQSL?\nR:261224/1940Z @:F1BBS.FRA.EU #:7\r\nR:261224/1933Z @:G4BBS.GBR.EU #:102\r\n"
       "From: G4XYZ@G4BBS\r\n= F5ABC\r\n\n/EX\n",
       "G4BBS.GBR.EU"},
      {"SP QSL < G4XYZ\nQSL?\nR:261224/1933Z @:G4BBS\r\n", "G4BBS"},  // the file ends in the routing lines
      {"SP QSL < G4XYZ\nQSL?\n= F5ABC\r\nR:261224/1933Z @:G4BBS\r\n\n/EX\n", ""},  // local
      {"SP QSL < G4XYZ\nQSL?\nR:261224/1933Z @:G4BBS/EX\r\n= F5ABC\r\n\n/EX\n", ""},
  };
  // Each pass reuses the name REQ, and ReadRequest takes the first message, so Write has to
  // replace the previous case's text.
  for (const auto& [file, route] : cases) {
    dir.Write("REQ", file);
    std::optional<Request> request = ReadRequest(env, "REQ");
    ASSERT_TRUE(request.has_value()) << file;
    EXPECT_EQ(request->Route, route) << file;
  }
}

}  // namespace
}  // namespace responder
