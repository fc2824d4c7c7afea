/*
 * Compares composed notices with the exact text the board should import, then checks which inputs
 * count as callsigns. The notices are built positionally, in the order From, Sender, Sysop,
 * LogLine, Route, so reordering the fields of FailureNotice would silently change what these tests
 * feed in.
 */
#include "board/failure_notice.h"

#include <gtest/gtest.h>

namespace board {
namespace {

TEST(FailureNoticeTest, TellsTheSenderAndTheSysop) {
  FailureNotice notice{"F6KQB", "G4XYZ", "G0SYS", "orvane-fbb: orvane ended with status 3", ""};
  EXPECT_EQ(ComposeFailureNotices(notice),
            "SP G4XYZ < F6KQB\r\n"
            "QSL server could not answer\r\n"
            "The QSL server of F6KQB could not answer your request.\r\n"
            "The sysop has been told; please ask again later.\r\n"
            "/EX\r\n"
            "SP G0SYS < F6KQB\r\n"
            "QSL server failed\r\n"
            "The QSL server could not answer a request from G4XYZ:\r\n"
            "orvane-fbb: orvane ended with status 3\r\n"
            "/EX\r\n");
}

// A forwarded request: the station is told on its own board, the sysop here.
TEST(FailureNoticeTest, GoesBackTheWayAForwardedRequestCame) {
  FailureNotice notice{"F6KQB", "G4XYZ", "G0SYS", "orvane-fbb: x", "G4BBS.GBR.EU"};
  const std::string text = ComposeFailureNotices(notice);
  EXPECT_TRUE(text.starts_with("SP G4XYZ @ G4BBS.GBR.EU < F6KQB\r\nQSL server could not answer\r\n")) << text;
  // The route belongs to the sender's message alone; the sysop's SP line must stay without "@".
  EXPECT_NE(text.find("/EX\r\nSP G0SYS < F6KQB\r\nQSL server failed\r\n"), std::string::npos) << text;
}

TEST(FailureNoticeTest, LeavesOutTheMessageWithoutAddressee) {
  FailureNotice no_sender{"F6KQB", "", "G0SYS", "orvane-fbb: x", ""};
  EXPECT_EQ(ComposeFailureNotices(no_sender),
            "SP G0SYS < F6KQB\r\nQSL server failed\r\n"
            "The QSL server could not answer a request:\r\norvane-fbb: x\r\n/EX\r\n");
  FailureNotice no_sysop{"F6KQB", "G4XYZ", "", "orvane-fbb: x", ""};
  std::string text = ComposeFailureNotices(no_sysop);
  // A search backwards from 0 can match only at the very start, so these two lines together show
  // exactly one SP line. The log line is meant for the sysop and must be gone with that message.
  EXPECT_EQ(text.rfind("SP ", 0), 0u);
  EXPECT_EQ(text.find("SP ", 1), std::string::npos);
  EXPECT_EQ(text.find("orvane-fbb: x"), std::string::npos);
}

// A reason naming a long path must not end the message where the board
// reads its lines in pieces of 79 bytes.
TEST(FailureNoticeTest, ALongLogLineCannotEndTheMessage) {
  std::string line = "orvane-fbb: cannot read the database /";
  // The opening text is 38 characters long, so 41 letters follow and "/EX" lands at offset 79, the
  // start of the second piece.
  line += std::string(79 - line.size(), 'd') + "/EX/ORVANE.DAT";
  std::string text = ComposeFailureNotices({"F6KQB", "", "G0SYS", line, ""});
  size_t start = text.find("orvane-fbb:");
  std::string written = text.substr(start, text.find("\r\n", start) - start);
  EXPECT_NE(written.substr(79, 3), "/EX");
  // The path must still be there unbroken: moving "/EX" off the boundary is fine, dropping it is
  // not.
  EXPECT_NE(written.find("/EX/ORVANE.DAT"), std::string::npos);
}

TEST(BoardCallsignTest, TakesOnlyWhatTheBoardAccepts) {
  // "K1ABC\r" has six characters, so it passes the length test and is refused for the carriage
  // return; "F6/P" likewise fails on its slash.
  struct Case {
    const char* text;
    const char* call;
  } cases[] = {{"g4xyz", "G4XYZ"}, {"F6KQB", "F6KQB"}, {"", ""},   {"TOOLONG7", ""},
               {"F6KQB-1", ""},    {"F6/P", ""},      {"A B", ""}, {"K1ABC\r", ""}};
  for (const Case& c : cases) EXPECT_EQ(BoardCallsign(c.text), c.call) << c.text;
}

}  // namespace
}  // namespace board
