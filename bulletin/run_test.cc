/*
 * Runs the program in a temporary directory and compares its output, exit status and the files
 * left behind with expected texts. The fixture writes a small station, and its Run sends arguments
 * through ParseArguments into RunBulletin, so both are tested together. Directory and environment
 * last for a whole test, which lets one run see what an earlier one posted; faults and the date
 * are changed on the environment between runs. The test of unusable stations builds a new
 * directory for each case instead, so no files carry over.
 */
#include "bulletin/run.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "database/entry.h"
#include "platform/testing/test_env.h"
#include "platform/text_reader.h"

namespace bulletin {
namespace {

using platform::testing::Fault;
using Names = std::vector<std::string>;

constexpr char kConfig[] = "f6zzz\r\nORVANE.DAT\r\nDatabase as of\r\n";

std::string Entries(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const std::string& text : texts) bytes += std::string(database::EntryFromText(text).Text());
  return bytes;
}

class RunBulletinTest : public ::testing::Test {
 protected:
  RunBulletinTest() : env_(dir_) {
    dir_.Write("ORVANE.CNF", kConfig);
    // Zero and negative counts are not listed, which leaves 2 callsigns and 3 + 12 = 15 cards in
    // the expected texts.
    dir_.Write("ORVANE.DAT", Entries({"DL1ABC;3", "F5XYZ;0", "OK1DX;12", "W1AW;-1"}));
    dir_.Write("bulletin.conf", "before = Cards for:\nafter = 73\n");
  }

  // Empties both streams first, so each check sees the last run alone. --settings goes in front of
  // the test's own arguments, and env_ keeps its date and fault from run to run.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin(), {"--settings", dir_.File("bulletin.conf")});
    BulletinOptions options;
    std::string error;
    EXPECT_TRUE(ParseArguments(args, &options, &error)) << error;
    return RunBulletin(env_, options, out_, err_);
  }

  // dir_ has to be declared before env_, which is constructed from it: members are initialised in
  // the order of declaration.
  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// The ID is the callsign, two digits of the year, the month and the tag: F6ZZZ, 26, 12, 01. The
// date is the one TestEnv starts with.
constexpr char kBulletin[] =
    "SB QSL < F6ZZZ $F6ZZZ261201\r\n"
    "Cards waiting at F6ZZZ 12-2026\r\n"
    "Cards for:\r\n"
    "DL1ABC  3  OK1DX  12\r\n"
    "\r\n"
    "Total: 2 callsigns, 15 cards\r\n"
    "73\r\n"
    "/EX\r\n";

TEST_F(RunBulletinTest, PostsTheBulletinAndRemembersIt) {
  dir_.Write("MAIL.IN", "earlier\r\n\x1a");
  EXPECT_EQ(Run({}), kDone);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(out_.str(), "Posted the bulletin to QSL (F6ZZZ261201): 2 callsigns, 15 cards.\n");
  // The old end-of-file byte 0x1a is gone and the bulletin takes its place, since a reader that
  // stops at that byte would miss what follows it.
  EXPECT_EQ(dir_.Read("MAIL.IN"), std::string("earlier\r\n") + kBulletin);
  EXPECT_EQ(dir_.Read("ORVANE.BUL"),
            "# Bulletins posted by orvane-bulletin this month: month, BID, title.\r\n"
            "12-2026 F6ZZZ261201 Cards waiting at F6ZZZ 12-2026\r\n");
  EXPECT_EQ(dir_.Read("ORVANE.DAT"), Entries({"DL1ABC;3", "F5XYZ;0", "OK1DX;12", "W1AW;-1"}));
}

TEST_F(RunBulletinTest, DryRunWritesTheBulletinAndTouchesNothing) {
  EXPECT_EQ(Run({"--dry-run"}), kDone);
  EXPECT_EQ(out_.str(), kBulletin);
  EXPECT_EQ(dir_.List(), (Names{"ORVANE.CNF", "ORVANE.DAT", "bulletin.conf"}));
}

TEST_F(RunBulletinTest, SecondRunOfTheMonthPostsNothingUnlessForced) {
  std::vector<std::string> entries;  // three rows of nine: F5A10;1 to F5A36;1
  for (int k = 10; k <= 36; ++k) entries.push_back("F5A" + std::to_string(k) + ";1");
  // All 27 calls fit one bulletin at the default size; the limit of 300 bytes further down makes
  // one bulletin of each row.
  dir_.Write("ORVANE.DAT", Entries(entries));
  ASSERT_EQ(Run({}), kDone);
  const std::string once = dir_.Read("MAIL.IN");
  EXPECT_EQ(Run({}), kDone);
  EXPECT_EQ(out_.str(),
            "The bulletin of 12-2026 was posted already (F6ZZZ261201): nothing posted. --force posts it again under "
            "new IDs.\n");
  EXPECT_EQ(dir_.Read("MAIL.IN"), once);
  // The board took the first one in and deleted its import file.
  dir_.Write("MAIL.IN", "");
  // ORVANE.BUL still has tag 1, yet without --force the numbering starts at 1 again.
  EXPECT_EQ(Run({"--dry-run"}), kDone) << "a dry run shows the IDs the month's bulletin has";
  EXPECT_NE(out_.str().find("$F6ZZZ261201\r\n"), std::string::npos);

  EXPECT_EQ(Run({"--force", "--max-bytes", "300"}), kDone) << err_.str();
  EXPECT_EQ(out_.str(), "Posted 3 bulletins to QSL (F6ZZZ261202 F6ZZZ261203 F6ZZZ261204): 27 callsigns, 27 cards.\n");
  const std::string forced = dir_.Read("MAIL.IN");
  EXPECT_TRUE(forced.starts_with("SB QSL < F6ZZZ $F6ZZZ261202\r\nCards waiting at F6ZZZ 12-2026 (1/3) F5A10-F5A18\r\n"))
      << forced;
  EXPECT_NE(forced.find("\r\n/EX\r\nSB QSL < F6ZZZ $F6ZZZ261203\r\nCards waiting at F6ZZZ 12-2026 (2/3) F5A19-F5A27\r\n"),
            std::string::npos);
  EXPECT_NE(forced.find("\r\n/EX\r\nSB QSL < F6ZZZ $F6ZZZ261204\r\nCards waiting at F6ZZZ 12-2026 (3/3) F5A28-F5A36\r\n"),
            std::string::npos);
  // Tag 5 shows that all three forced parts were remembered, with tags 2 to 4, and not just the
  // first.
  EXPECT_EQ(Run({"--force"}), kDone);
  EXPECT_NE(out_.str().find("(F6ZZZ261205)"), std::string::npos) << out_.str();

  // A new month starts a new series and forgets the old month's lines.
  env_.today = {2027, 1, 1};
  // No line on record begins with "01-2027 ", so the run needs no --force and the tag goes back to
  // 01.
  EXPECT_EQ(Run({}), kDone);
  EXPECT_NE(out_.str().find("(F6ZZZ270101)"), std::string::npos) << out_.str();
  EXPECT_EQ(dir_.Read("ORVANE.BUL"),
            "# Bulletins posted by orvane-bulletin this month: month, BID, title.\r\n"
            "01-2027 F6ZZZ270101 Cards waiting at F6ZZZ 01-2027\r\n");
}

TEST_F(RunBulletinTest, EmptyListPostsNothingAndSaysSo) {
  struct Case {
    std::string database;
    std::vector<std::string> args;
    const char* said;
  };
  // Beside counts of 0 and -1, the second case has two long entries that must not be listed
  // either. In the last case 12 cards fall one short of --min 13, and a minimum above 1 changes
  // the wording.
  const Case cases[] = {
      {"", {}, "No callsign has cards waiting in ORVANE.DAT: no bulletin posted.\n"},
      {Entries({"F5XYZ;0", "W1AW;-1", "ABCDEFGHIJKL;5", "ABCDEFGHIJKLM"}), {}, "No callsign has cards waiting in ORVANE.DAT: no bulletin posted.\n"},
      {Entries({"OK1DX;12"}), {"--min", "13"}, "No callsign has at least 13 cards waiting in ORVANE.DAT: no bulletin posted.\n"},
  };
  for (const Case& c : cases) {
    dir_.Write("ORVANE.DAT", c.database);
    EXPECT_EQ(Run(c.args), kDone);
    EXPECT_EQ(out_.str(), c.said);
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(dir_.List(), (Names{"ORVANE.CNF", "ORVANE.DAT", "bulletin.conf"}));
  }
}

TEST_F(RunBulletinTest, FailedAppendLeavesTheImportFileAndFailsTheRun) {
  // Each fault strikes the append in a different way. Whatever it had already written must be
  // undone, so that MAIL.IN ends with its earlier line alone.
  for (Fault fault : {Fault::kOpen, Fault::kShortWrite, Fault::kNoSpace, Fault::kSync}) {
    SCOPED_TRACE(static_cast<int>(fault));
    dir_.Write("MAIL.IN", "earlier\r\n");
    env_.fault = fault;
    env_.fault_file = "MAIL.IN";
    EXPECT_EQ(Run({}), kFailed);
    EXPECT_EQ(err_.str(), "orvane-bulletin: cannot add the bulletin to MAIL.IN: nothing posted\n");
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(dir_.Read("MAIL.IN"), "earlier\r\n");
    EXPECT_FALSE(dir_.Exists("ORVANE.BUL")) << "nothing is remembered as posted";
    EXPECT_FALSE(dir_.Exists("MAIL.lck"));
  }
  env_.fault = Fault::kNone;
  EXPECT_EQ(Run({}), kDone) << "the next run posts it";
}

TEST_F(RunBulletinTest, APostedRecordTooLargeToReadPostsNothing) {
  // Read in part, this month's IDs could be posted again, and dropped.
  const std::string posted = std::string(platform::kTextFileLimit, '#') + "\r\n";
  // The file is 1048576 + 2 bytes, two over the limit. --force does not get past this check,
  // because the tag to number on from could be in the part not read.
  dir_.Write("ORVANE.BUL", posted);
  EXPECT_EQ(Run({"--force"}), kFailed);
  EXPECT_EQ(err_.str(), "orvane-bulletin: ORVANE.BUL is larger than 1048576 bytes; nothing posted\n");
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));
  EXPECT_EQ(dir_.Read("ORVANE.BUL"), posted);
}

TEST_F(RunBulletinTest, UnrememberedPostIsStillASuccessThatSaysSo) {
  // The fault strikes when the new record is renamed into place, after MAIL.IN was extended, so
  // the bulletin counts as posted and the exit status stays kDone.
  env_.fault = Fault::kRename;
  env_.fault_file = "ORVANE.BUL";
  EXPECT_EQ(Run({}), kDone);
  EXPECT_EQ(dir_.Read("MAIL.IN"), kBulletin);
  EXPECT_NE(err_.str().find("cannot write ORVANE.BUL"), std::string::npos) << err_.str();
  EXPECT_FALSE(dir_.Exists("ORVANE.BUL"));
}

TEST(RunBulletin, StationThatCannotBeReadFailsWithOneLine) {
  // Files beyond their bounds: ORVANE.CNF and the settings 64 KiB, the
  // database what kastryn's table holds.
  const std::string comments = "#" + std::string(65536, 'x') + "\r\n";
  const std::string database = Entries({"OK1DX;12"});
  struct Case {
    std::optional<std::string> config;    // nothing: no ORVANE.CNF
    std::optional<std::string> database;  // nothing: no ORVANE.DAT
    std::optional<std::string> settings;  // nothing: none (the defaults)
    const char* error;
  };
  // Each case spoils one thing and leaves the rest usable. The comment line is 1 + 65536 + 2 =
  // 65539 bytes, past the limit of 65536 by size alone. For the database, 32500 entries in 422500
  // bytes make 13 bytes each, so that many blanks after a real entry go over.
  const Case cases[] = {
      {{}, database, {}, "orvane-bulletin: no ORVANE.CNF in {dir}; run it in the spool directory /var/spool/qsl-bureau\n"},
      {"F6 ZZZ\r\nORVANE.DAT\r\n", database, {},
       "orvane-bulletin: ORVANE.CNF gives no usable own callsign (\"F6 ZZZ\") on its first line\n"},
      {"F6ZZZ\r\n", database, {}, "orvane-bulletin: ORVANE.CNF names no database file on its second line\n"},
      {kConfig, {}, {}, "orvane-bulletin: cannot read the database ORVANE.DAT\n"},
      {kConfig + comments, database, {}, "orvane-bulletin: ORVANE.CNF is larger than 65536 bytes\n"},
      {kConfig, database + std::string(422500, ' '), {},
       "orvane-bulletin: the database ORVANE.DAT holds more than 32500 entries (422500 bytes)\n"},
      {kConfig, database, comments, "orvane-bulletin: the settings file {dir}/bulletin.conf is larger than 65536 bytes\n"},
  };
  for (const Case& c : cases) {
    platform::testing::TempDir dir;
    platform::testing::TestEnv env(dir);
    if (c.config) dir.Write("ORVANE.CNF", *c.config);
    if (c.database) dir.Write("ORVANE.DAT", *c.database);
    if (c.settings) dir.Write("bulletin.conf", *c.settings);
    Names before = dir.List();
    std::ostringstream out, err;
    BulletinOptions options;
    options.SettingsFile = dir.File(c.settings ? "bulletin.conf" : "none.conf");  // missing: the defaults
    EXPECT_EQ(RunBulletin(env, options, out, err), kFailed);
    std::string error = c.error;
    if (size_t at = error.find("{dir}"); at != std::string::npos) error.replace(at, 5, dir.path());
    EXPECT_EQ(err.str(), error);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(dir.List(), before);
  }
}

TEST_F(RunBulletinTest, SettingsMissingShortOrOverriddenByTheCommandLine) {
  // The default file is missing: every default holds.
  BulletinOptions options;
  // Set directly, without SettingsNamed, the missing file is allowed; the same path given through
  // ParseArguments below is an error.
  options.SettingsFile = dir_.File("none.conf");
  options.DryRun = true;
  EXPECT_EQ(RunBulletin(env_, options, out_, err_), kDone);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(out_.str(),
            "SB QSL < F6ZZZ $F6ZZZ261201\r\n"
            "Cards waiting at F6ZZZ 12-2026\r\n"
            "DL1ABC  3  OK1DX  12\r\n"
            "\r\n"
            "Total: 2 callsigns, 15 cards\r\n"
            "/EX\r\n");

  // A settings file named on the command line must be there.
  BulletinOptions named;
  std::string error;
  ASSERT_TRUE(ParseArguments({"--settings", dir_.File("none.conf")}, &named, &error));
  out_.str("");
  err_.str("");
  EXPECT_EQ(RunBulletin(env_, named, out_, err_), kFailed);
  EXPECT_EQ(err_.str(), "orvane-bulletin: cannot read the settings file " + dir_.File("none.conf") + "\n");

  // Lines the board would take for the end of the message get a blank
  // before the mark, at the start and at every 79th byte of what is written.
  const std::string long_line = std::string(79, '-') + "/EX" + std::string(75, '=') + "/ab";
  // In long_line the first mark stands at byte 79 and the second at 79 + 3 + 75 = 157, which is no
  // piece start. The blank put before the first moves the second to 158 = 2 * 79, so it needs one
  // too: pieces must be counted in the text as written, not as configured.
  dir_.Write("bulletin.conf", "to = QSL@EU\nmin = 5\ntitle = /ex {call}\nbefore = /AB\nafter = " + long_line + "\n");
  // --to replaces the file's QSL@EU, while min = 5 still holds and drops DL1ABC with its 3 cards.
  EXPECT_EQ(Run({"--dry-run", "--to", "qsl@fra"}), kDone);
  EXPECT_EQ(out_.str(),
            "SB QSL @ FRA < F6ZZZ $F6ZZZ261201\r\n"
            " /ex F6ZZZ\r\n"
            " /AB\r\n"
            "OK1DX 12\r\n"
            "\r\n"
            "Total: 1 callsign, 12 cards\r\n" +
                std::string(79, '-') + " /EX" + std::string(75, '=') + " /ab\r\n"
            "/EX\r\n");
  EXPECT_EQ(err_.str(), "");
  // Now the file's address is back and its minimum is replaced, in the "--min=1" form.
  EXPECT_EQ(Run({"--dry-run", "--min=1"}), kDone);
  EXPECT_NE(out_.str().find("SB QSL @ EU < F6ZZZ"), std::string::npos);
  EXPECT_NE(out_.str().find("DL1ABC  3"), std::string::npos);
}

TEST(ParseArguments, TakesEachOptionAndRefusesBadOnes) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // "" when taken
  };
  // "-5" is taken as the value of --max-bytes and refused for its range, not as an unknown
  // argument.
  const Case cases[] = {
      {{}, ""},
      {{"--to", "qsl@fra", "--min", "2", "--max-bytes=4000", "--dry-run", "--force", "--settings", "x.conf"}, ""},
      {{"--help"}, ""},
      {{"--version"}, ""},
      {{"--to"}, "--to needs a value"},
      {{"--to", "QSL BUREAU"}, "--to: \"QSL BUREAU\" is not an address such as QSL or QSL@FRA"},
      {{"--min", "0"}, "--min: \"0\" is not a number from 1 to 32767"},
      {{"--min=x"}, "--min: \"x\" is not a number from 1 to 32767"},
      {{"--max-bytes", "-5"}, "--max-bytes: \"-5\" is not a number from 1 to 10000000"},
      {{"--force=yes"}, "--force takes no value"},
      {{"-n"}, "unknown argument \"-n\""},
      {{"QSL"}, "unknown argument \"QSL\""},
  };
  for (const Case& c : cases) {
    BulletinOptions options;
    std::string error;
    EXPECT_EQ(ParseArguments(c.args, &options, &error), *c.error == '\0') << c.args.size();
    EXPECT_EQ(error, c.error);
  }
  BulletinOptions options;
  std::string error;
  // Index 1 is the row that gives all four of this program's own options, so it must stay second
  // in the table.
  ASSERT_TRUE(ParseArguments(cases[1].args, &options, &error));
  EXPECT_EQ(options.To, "QSL@FRA");
  EXPECT_EQ(options.Min, 2);
  EXPECT_EQ(options.MaxBytes, 4000u);
  EXPECT_TRUE(options.DryRun && options.Force && options.SettingsNamed);
  EXPECT_EQ(options.SettingsFile, "x.conf");
}

}  // namespace
}  // namespace bulletin
