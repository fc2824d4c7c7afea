#include "routing/return_address.h"

#include <gtest/gtest.h>

#include <string>

namespace routing {
namespace {

TEST(RouteOf, TakesTheAddressTheBoardWroteOrNothing) {
  struct Case {
    const char* line;
    const char* route;
  };
  const Case cases[] = {
      {"R:261224/1933Z @:G4BBS.FRA.EU #:102 [Town] FBB7.00", "G4BBS.FRA.EU"},
      {"R:261224/1933Z @:G4BBS", "G4BBS"},
      {"R:261224/1933Z #:102 @:f1bbs.fra.eu", "f1bbs.fra.eu"},
      {"R:261224/1933Z @:F6KQB.FRPA.FRA.EU\t#:4711", "F6KQB.FRPA.FRA.EU"},
      {"R:261224/1933Z @:A.BCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABC", "A.BCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABC"},
      // Anything else is no route the board takes: the answer goes out as a
      // local one would.
      {"R:261224/1933Z @:A.BCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD", ""},  // 41 characters
      {"R:261224/1933Z @:G4BBSXX.FRA.EU", ""},  // no callsign first
      {"R:261224/1933Z @:G4BBS..EU", ""},
      {"R:261224/1933Z @:.G4BBS", ""},
      {"R:261224/1933Z @:G4BBS.", ""},
      {"R:261224/1933Z @:G4BBS.#31.FRA.EU", ""},
      {"R:261224/1933Z @:G4BBS<F6KQB", ""},
      {"R:261224/1933Z @:", ""},
      {"R:261224/1933Z 102@G4BBS.FRA.EU", ""},  // no "@:" field
      {" R:261224/1933Z @:G4BBS", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RouteOf(c.line), c.route) << c.line;
}

// Only letters, digits and dots: any other byte in the origin, in its
// first part or a later one, is no route, whatever a shell, the board's
// command line or its message line would make of it.
TEST(RouteOf, RefusesEveryOtherByte) {
  const std::string others = std::string(";$|`&-/_*?'\"()[]{}!%^~=+,:\\") + "\x7f\x80\x82\xc9\xe9\xff" + "\xc3\xa9";
  for (char c : others) {
    for (const std::string& route : {std::string("G4BBS.FR") + c + "A.EU", std::string(1, c) + "G4BBS.FRA.EU",
                                     std::string("G4B") + c + "S", std::string("G4BBS.FRA.EU") + c}) {
      EXPECT_EQ(RouteOf("R:261224/1933Z @:" + route + " #:102"), "") << static_cast<int>(static_cast<unsigned char>(c));
    }
  }
}

TEST(RequestRoute, IsTheLastRoutingLinesAddress) {
  // The first routing line is the last relay's, the last the origin's.
  EXPECT_EQ(RequestRoute("SP QSL < G4XYZ\nQSL?\nR:261224/1940Z @:F1BBS.FRA.EU #:7\r\n"
                         "R:261224/1933Z @:G4BBS.GBR.EU #:102\r\nFrom: G4XYZ@G4BBS\r\n= F5ABC\r\n\n/EX\n"),
            "G4BBS.GBR.EU");
  EXPECT_EQ(RequestRoute("SP QSL < G4XYZ\r\nR:title\r\nR:1 @:G4BBS\r"), "G4BBS");
  // A local request holds none; routing lines further down do not count.
  EXPECT_EQ(RequestRoute("SP QSL < G4XYZ\nQSL?\nHello\r\nR:261224/1933Z @:G4BBS\r\n\n/EX\n"), "");
  EXPECT_EQ(RequestRoute("SP QSL < G4XYZ\nR:261224/1933Z @:G4BBS\n"), "");  // the title
  EXPECT_EQ(RequestRoute(""), "");
  // A bad last line is not made up for by an earlier one.
  EXPECT_EQ(RequestRoute("SP QSL < G4XYZ\nt\nR:1 @:F1BBS\r\nR:2 @:G4#BBS\r\n"), "");
}

TEST(PrivateMessageLine, AddressesTheRouteOnlyWhenThereIsOne) {
  EXPECT_EQ(PrivateMessageLine("G4XYZ", "G4BBS.GBR.EU", "F6KQB"), "SP G4XYZ @ G4BBS.GBR.EU < F6KQB");
  EXPECT_EQ(PrivateMessageLine("G4XYZ", "", "F6KQB"), "SP G4XYZ < F6KQB");
}

}  // namespace
}  // namespace routing
