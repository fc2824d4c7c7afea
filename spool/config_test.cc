/*
 * Tests of ReadConfig on small files in a temporary directory, read through a TestEnv. Since
 * values are known only by their position, the cases turn on what uses up a line: comments, empty
 * lines, group counts and the end of the file.
 */
#include "spool/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/test_env.h"

namespace spool {
namespace {

using Lines = std::vector<std::string>;

TEST(ReadConfig, TakesValuesInOrderSkippingCommentsAnywhere) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  // The file name is in lower case and the lines end in CR LF, LF or CR alone; all of it must read
  // alike.
  dir.Write("orvane.cnf",
            "# station settings\r\n"
            "f6kqb\r\n"
            "Orvane.Dat\n"
            "# caption\n"
            "  Database as of\n"
            "Report\r"
            "Requests:\n"
            "Lookups:\n"
            "Cards:\n"
            "2 header lines\n"
            "# inside a group\n"
            "  Hello\n"
            "\n"
            "0\n"
            "-3\n"
            "1\n"
            "73 de F6KQB\n"
            "never read\n");
  ResponderConfig config = ReadConfig(env);
  EXPECT_EQ(config.OwnCall, "F6KQB");
  EXPECT_EQ(config.DatabaseFile, "Orvane.Dat");
  EXPECT_EQ(config.AsOfText, "  Database as of");
  EXPECT_EQ(config.ReportTitle, "Report");
  EXPECT_EQ(config.RequestsCaption, "Requests:");
  EXPECT_EQ(config.LookupsCaption, "Lookups:");
  EXPECT_EQ(config.CardsCaption, "Cards:");
  // The count is 2: the "#" line inside the group does not use it up, but the empty line does.
  EXPECT_EQ(config.HeaderLines, (Lines{"  Hello", ""}));
  EXPECT_EQ(config.FoundLines, Lines{});
  EXPECT_EQ(config.ClosingLines, Lines{});  // the "1" came after the "-3" count
}

TEST(ReadConfig, EmptyLineIsAValueAndACountWordIsZero) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  dir.Write("ORVANE.CNF", "F6KQB\nORVANE.DAT\n\nT\nA:\nB:\nC:\nnone\n1\nFound\n1\nBye\n");
  ResponderConfig config = ReadConfig(env);
  // Were the empty line skipped, "T" would land here and every later value would move up by one.
  EXPECT_EQ(config.AsOfText, "");
  EXPECT_EQ(config.HeaderLines, Lines{});
  EXPECT_EQ(config.FoundLines, Lines{"Found"});
  EXPECT_EQ(config.ClosingLines, Lines{"Bye"});
}

TEST(ReadConfig, MissingFileGivesEmptyValuesAndShortFileEmptyLines) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  // Read before anything is written to the directory, so the file is truly missing.
  ResponderConfig missing = ReadConfig(env);
  EXPECT_EQ(missing.OwnCall, "");
  EXPECT_EQ(missing.DatabaseFile, "");
  EXPECT_TRUE(missing.HeaderLines.empty() && missing.FoundLines.empty() && missing.ClosingLines.empty());

  dir.Write("ORVANE.CNF", "F6KQB\nORVANE.DAT\n\nT\nA:\nB:\nC:\n32767\nonly line\n");
  ResponderConfig short_file = ReadConfig(env);
  // 32767 is the largest int16_t, so the group loop must stop there without overflowing; one line
  // is real and 32766 are empty.
  ASSERT_EQ(short_file.HeaderLines.size(), 32767u);
  EXPECT_EQ(short_file.HeaderLines[0], "only line");
  EXPECT_EQ(short_file.HeaderLines[32766], "");
  // The counts of these groups lie past the end of the file, read as empty lines and so are 0.
  EXPECT_TRUE(short_file.FoundLines.empty() && short_file.ClosingLines.empty());
}

}  // namespace
}  // namespace spool
