/*
 * Pins the exact results of the settings loader, the address check and the title expansion. Load
 * writes a text to a temporary directory, reads it through LoadBureauSettings and returns the
 * settings with the warnings, from which it cuts the temporary path so that the expected texts can
 * be constants. ExpectDefaults then compares every field, which lets a test show both that a bad
 * line was refused and that nothing else moved. Each Load has a directory of its own, so no case
 * sees the file of another.
 */
#include "scheduled/settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/test_env.h"

namespace scheduled {
namespace {

using Lines = std::vector<std::string>;

struct Loaded {
  BureauSettings settings;
  std::string warnings;
};

// A null `contents` writes no file at all, which is how the missing file is tested; "" writes an
// empty one.
Loaded Load(const char* contents) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  if (contents) dir.Write("bulletin.conf", contents);
  std::ostringstream warnings;
  // Braced initialisers are evaluated left to right, so the load has filled the stream before
  // str() copies it. In the other order the warnings would come back empty.
  Loaded loaded{LoadBureauSettings(env, dir.File("bulletin.conf"), warnings), warnings.str()};
  // The path in each warning is the temporary one: keep only what follows it.
  std::string& w = loaded.warnings;
  // "<dir>/bulletin.conf:1: min: ..." becomes ":1: min: ...". The search is repeated because each
  // warning carries the path.
  for (size_t at; (at = w.find(dir.File("bulletin.conf"))) != std::string::npos;) {
    w.erase(at, dir.File("bulletin.conf").size());
  }
  return loaded;
}

// Most values are written out rather than taken from a fresh BureauSettings, so that a default
// changed in the header fails here.
void ExpectDefaults(const BureauSettings& s) {
  BureauSettings d;
  EXPECT_EQ(s.To, "QSL");
  EXPECT_EQ(s.Title, "Cards waiting at {call} {month}");
  EXPECT_EQ(s.Before, Lines{});
  EXPECT_EQ(s.After, Lines{});
  EXPECT_EQ(s.Min, 1);
  EXPECT_EQ(s.MaxBytes, kDefaultMaxBytes);
  EXPECT_EQ(s.Notices, d.Notices);
  EXPECT_EQ(s.NoticeMonths, 12);
  EXPECT_EQ(s.NoticeLimit, 200);
  EXPECT_EQ(s.NoticeTitle, "QSL cards waiting at {call}");
  EXPECT_EQ(s.NoticeBefore, Lines{});
  EXPECT_EQ(s.NoticeAfter, Lines{});
}

TEST(LoadBureauSettings, MissingEmptyOrCommentOnlyFileGivesDefaultsSilently) {
  // The cast gives all three elements the type const char*; a bare nullptr would leave the list
  // without a common type to deduce.
  for (const char* contents : {static_cast<const char*>(nullptr), "", "# nothing set\r\n\r\n   \n\t# indented\n"}) {
    Loaded loaded = Load(contents);
    ExpectDefaults(loaded.settings);
    EXPECT_EQ(loaded.warnings, "");
  }
}

// Mixes CR LF and LF line ends. An empty value and a quoted "" must both add an empty line, and
// only the quoted 73 keeps its outer blanks.
TEST(LoadBureauSettings, TakesEveryKeyAndRepeatedLinesInOrder) {
  Loaded loaded = Load(
      "# a sysop's settings\r\n"
      "to = qsl@fra\r\n"
      "title=Cartes en attente chez {call} ({month})\r\n"
      "before = Cards are waiting here for:\r\n"
      "before =\r\n"
      "after = \"   73 de the bureau   \"\r\n"
      "after = Collect them at the club.\n"
      "min = 3\n"
      "max-bytes = 2500\n"
      "notices = off\n"
      "notice-months = 6\n"
      "notice-limit = 50\n"
      "notice-title = Cards for you at {call}\n"
      "notice-before = Hello,\n"
      "notice-after = 73\n"
      "notice-after = \"\"\n");
  const BureauSettings& s = loaded.settings;
  EXPECT_EQ(loaded.warnings, "");
  EXPECT_EQ(s.To, "QSL@FRA");
  EXPECT_EQ(s.Title, "Cartes en attente chez {call} ({month})");
  // The extra parentheses keep the comma between the braces from splitting the macro's arguments;
  // a list of one line needs none.
  EXPECT_EQ(s.Before, (Lines{"Cards are waiting here for:", ""}));
  EXPECT_EQ(s.After, (Lines{"   73 de the bureau   ", "Collect them at the club."}));
  EXPECT_EQ(s.Min, 3);
  EXPECT_EQ(s.MaxBytes, 2500u);
  EXPECT_FALSE(s.Notices);
  EXPECT_EQ(s.NoticeMonths, 6);
  EXPECT_EQ(s.NoticeLimit, 50);
  EXPECT_EQ(s.NoticeTitle, "Cards for you at {call}");
  EXPECT_EQ(s.NoticeBefore, Lines{"Hello,"});
  EXPECT_EQ(s.NoticeAfter, (Lines{"73", ""}));
}

TEST(LoadBureauSettings, ShortFileKeepsDefaultsForWhatItLeavesOut) {
  Loaded loaded = Load("min = 2");  // no line end at all
  EXPECT_EQ(loaded.settings.Min, 2);
  // Puts back the one field the file set, so that ExpectDefaults can check all the others.
  loaded.settings.Min = 1;
  ExpectDefaults(loaded.settings);
  EXPECT_EQ(loaded.warnings, "");
}

TEST(LoadBureauSettings, BadLinesKeepTheDefaultWithOneWarningEach) {
  struct Case {
    const char* line;
    const char* warning;  // after the file name
  };
  // Each case is a file of one line, hence ":1:" throughout. The number of twenty nines does not
  // fit 64 bits and must be refused like any other out of range, not wrapped into a valid one.
  const Case cases[] = {
      {"colour = blue", ":1: colour: unknown key, ignored\n"},
      {"just words", ":1: not a \"key = value\" line, ignored\n"},
      {"min = 0", ":1: min: \"0\" is not a number from 1 to 32767, default kept\n"},
      {"min = -2", ":1: min: \"-2\" is not a number from 1 to 32767, default kept\n"},
      {"min = 40000", ":1: min: \"40000\" is not a number from 1 to 32767, default kept\n"},
      {"min = 3 cards", ":1: min: \"3 cards\" is not a number from 1 to 32767, default kept\n"},
      {"max-bytes =", ":1: max-bytes: \"\" is not a number from 1 to 10000000, default kept\n"},
      {"max-bytes = 99999999999999999999", ":1: max-bytes: \"99999999999999999999\" is not a number from 1 to 10000000, default kept\n"},
      {"notices = maybe", ":1: notices: \"maybe\" is neither on nor off, default kept\n"},
      {"notice-months = 0", ":1: notice-months: \"0\" is not a number from 1 to 1200, default kept\n"},
      {"notice-limit = x", ":1: notice-limit: \"x\" is not a number from 1 to 32767, default kept\n"},
      {"to = QSL BUREAU", ":1: to: \"QSL BUREAU\" is not an address such as QSL or QSL@FRA, default kept\n"},
      {"to = TOOLONGNAME", ":1: to: \"TOOLONGNAME\" is not an address such as QSL or QSL@FRA, default kept\n"},
      {"to = QSL@", ":1: to: \"QSL@\" is not an address such as QSL or QSL@FRA, default kept\n"},
      {"title =", ":1: title: empty value, default kept\n"},
      {"notice-title = \"\"", ":1: notice-title: empty value, default kept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Loaded loaded = Load(c.line);
    ExpectDefaults(loaded.settings);
    EXPECT_EQ(loaded.warnings, c.warning);
  }
}

TEST(LoadBureauSettings, WarningsNameTheLineAndTheRestIsStillRead) {
  Loaded loaded = Load("# top\nmin = none\n\nfoo = 1\nmin = 4\n");
  EXPECT_EQ(loaded.settings.Min, 4);
  EXPECT_EQ(loaded.warnings,
            ":2: min: \"none\" is not a number from 1 to 32767, default kept\n"
            ":4: foo: unknown key, ignored\n");
}

TEST(LoadBureauSettings, ShippedFileLoadsCleanlyWithTheDefaults) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  std::ostringstream warnings;
  BureauSettings s = LoadBureauSettings(env, QSL_SHIPPED_SETTINGS, warnings);
  EXPECT_EQ(warnings.str(), "");
  BureauSettings d;
  EXPECT_EQ(s.To, d.To);
  EXPECT_EQ(s.Title, d.Title);
  EXPECT_EQ(s.Min, d.Min);
  EXPECT_EQ(s.MaxBytes, d.MaxBytes);
  EXPECT_EQ(s.Notices, d.Notices);
  EXPECT_EQ(s.NoticeMonths, d.NoticeMonths);
  EXPECT_EQ(s.NoticeLimit, d.NoticeLimit);
  EXPECT_EQ(s.NoticeTitle, d.NoticeTitle);
  // These two differ from the built-in defaults, so they prove the file was really read: a missing
  // file would pass every check above without a warning.
  EXPECT_FALSE(s.Before.empty());
  EXPECT_FALSE(s.After.empty());
}

TEST(NormalAddress, UpperCasesAndChecksBothHalves) {
  EXPECT_EQ(NormalAddress("qsl"), "QSL");
  EXPECT_EQ(NormalAddress(" qsl @ fra "), "QSL@FRA");
  EXPECT_EQ(NormalAddress("QSL@EU.FRA"), "QSL@EU.FRA");
  EXPECT_EQ(NormalAddress("QSL@#FRA"), "QSL@#FRA");
  // Blanks are allowed around the "@" but not within a half, and a control character such as CR is
  // refused, not trimmed.
  for (const char* bad : {"", "@FRA", "QSL@FR A", "QSL@FRA@X", "Q-SL", "QSL\r", "QSL$BID"}) {
    EXPECT_EQ(NormalAddress(bad), "") << bad;
  }
}

TEST(ExpandTitle, ReplacesEveryPlaceholderAndLeavesOtherBraces) {
  EXPECT_EQ(ExpandTitle("Cards waiting at {call} {month}", "F6ZZZ", "12-2026"), "Cards waiting at F6ZZZ 12-2026");
  // Only the exact placeholders are replaced: {mon} and the unclosed last brace come through as
  // they are.
  EXPECT_EQ(ExpandTitle("{call}/{call} {mon} {month}{", "F6ZZZ", "01-2027"), "F6ZZZ/F6ZZZ {mon} 01-2027{");
  EXPECT_EQ(ExpandTitle("", "F6ZZZ", "01-2027"), "");
}

}  // namespace
}  // namespace scheduled
