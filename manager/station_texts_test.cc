// The interface texts that ship with the demo station.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "manager/testing/station.h"

namespace manager {
namespace {

std::string ReadStationFile(const std::string& name) {
  std::ifstream in(std::string(QSL_STATION_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(StationTextsTest, ThirtyLinesOfCodePage437ThatFitTheScreen) {
  for (const char* name : {"KASTRYN.TXT", "fr/KASTRYN.TXT"}) {
    SCOPED_TRACE(name);
    const std::string file = ReadStationFile(name);
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(file.substr(at, end - at));
    }
    EXPECT_EQ(at, file.size()) << "every line ends with CR LF";
    ASSERT_EQ(lines.size(), 30u);
    for (const std::string& line : lines) {
      EXPECT_FALSE(line.empty());
      EXPECT_LE(line.size(), 80u) << line;
      EXPECT_EQ(line.find_first_of("\r\n\x1a\t"), std::string::npos) << line;
      // Code page 437, not UTF-8: no lead byte of a two-byte sequence for
      // the accented letters (0xC3) stands in the file.
      EXPECT_EQ(line.find('\xc3'), std::string::npos) << line;
    }
    // The first letters of the six menu items choose them.
    std::set<char> first_letters;
    for (int item = 3; item <= 8; ++item) first_letters.insert(lines[item - 1][0]);
    EXPECT_EQ(first_letters.size(), 6u);
  }
  EXPECT_NE(ReadStationFile("fr/KASTRYN.TXT").find("Entr\x82" "e"), std::string::npos);
}

}  // namespace
}  // namespace manager
