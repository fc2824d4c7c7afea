/*
 * Tests one pass over the stations that asked, and the two functions it rests on: the text of a
 * notice and the rule for forgetting. Those two are given plain values. The pass tests write a
 * small database into a temporary directory and hand its bytes to the pass with a list of
 * stations. Two of them feed the returned stations into a second pass, since what is remembered
 * decides what is sent next.
 */
#include "notices/pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/entry.h"
#include "platform/testing/test_env.h"

namespace notices {
namespace {

using platform::Date;
using spool::AskedStation;

spool::ResponderConfig Config() {
  spool::ResponderConfig config;
  config.OwnCall = "F6KQB";
  config.DatabaseFile = "ORVANE.DAT";
  return config;
}

TEST(Notice, TitleLinesAndTheCallsignLineAsTheReplyWritesIt) {
  scheduled::BureauSettings settings;
  EXPECT_EQ(Notice(Config(), settings, "G4XYZ", 3, Date{2026, 12, 23}),
            "SP G4XYZ < F6KQB\r\n"
            "QSL cards waiting at F6KQB\r\n"
            "G4XYZ            3 QSL\r\n"
            "/EX\r\n");

  // {call} in the title becomes the own callsign F6KQB, not the addressee K1A.
  settings.NoticeTitle = "{call}: cards for you ({month})";
  settings.NoticeBefore = {"New cards have arrived:", ""};
  settings.NoticeAfter = {"Send NOTICES-OFF to stop these.", "/EX and /ab here", "73"};
  // The empty settings line must survive as a bare line end. 12345 is shown as %345, a percent
  // sign and the last three digits. A settings line that starts with /EX gets a space in front, or
  // it would end the message before the 73.
  EXPECT_EQ(Notice(Config(), settings, "K1A", 12345, Date{2027, 1, 2}),
            "SP K1A < F6KQB\r\n"
            "F6KQB: cards for you (01-2027)\r\n"
            "New cards have arrived:\r\n"
            "\r\n"
            "K1A           %345 QSL\r\n"
            "Send NOTICES-OFF to stop these.\r\n"
            " /EX and /ab here\r\n"
            "73\r\n"
            "/EX\r\n");

  // The board takes titles of up to 60 characters.
  settings.NoticeTitle = std::string(59, 'x') + "{call}";
  // The 59 x leave room for one character, so only the F of F6KQB stays: the cut comes after
  // {call} is filled in.
  EXPECT_TRUE(Notice(Config(), settings, "K1A", 1, Date{2027, 1, 2}).starts_with("SP K1A < F6KQB\r\n" + std::string(59, 'x') + "F\r\n"));
}

TEST(Notice, ForgottenAfterTheMonthsWithoutARequest) {
  struct Case {
    Date asked, today;
    int months;
    bool forgotten;
  };
  // The months are added to the day of asking, and a day the month lacks becomes its last one: 31
  // January 2026 plus 1 gives 28 February, in 2028 the 29th. A station is forgotten on that day
  // itself, not the day after; with 0 months that is the day of asking.
  for (const Case& c : {
           Case{{2025, 12, 23}, {2026, 12, 22}, 12, false},
           Case{{2025, 12, 23}, {2026, 12, 23}, 12, true},
           Case{{2025, 12, 23}, {2027, 1, 1}, 12, true},
           Case{{2026, 1, 31}, {2026, 2, 27}, 1, false},
           Case{{2026, 1, 31}, {2026, 2, 28}, 1, true},
           Case{{2028, 1, 31}, {2028, 2, 28}, 1, false},  // a leap year
           Case{{2028, 1, 31}, {2028, 2, 29}, 1, true},
           Case{{2026, 11, 30}, {2027, 11, 29}, 12, false},
           Case{{2026, 12, 23}, {2026, 12, 23}, 0, true},
       }) {
    EXPECT_EQ(Forgotten(c.asked, c.today, c.months), c.forgotten)
        << c.asked.month << "-" << c.asked.day << "-" << c.asked.year << " + " << c.months << " on " << c.today.month
        << "-" << c.today.day << "-" << c.today.year;
  }
}

class PassTest : public ::testing::Test {
 protected:
  PassTest() : env_(dir_, Date{2026, 12, 23}) {}

  void Database(std::initializer_list<std::pair<const char*, int16_t>> entries) {
    std::string db;
    for (auto [call, count] : entries) db += database::MakeEntry(call, count).Text();
    dir_.Write("ORVANE.DAT", db);
  }

  // Declared before env_, because members are built in that order and env_ is constructed on dir_.
  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
  scheduled::BureauSettings settings_;
};

TEST_F(PassTest, AHigherCountIsToldOnceAndALowerOneRememberedSilently) {
  Database({{"DL1ABC", 3}, {"F5ABC", 2}, {"G4XYZ", 5}, {"K1A", 0}, {"M0AAA", 4}, {"W1AW", 7}});
  const Date asked{2026, 12, 1};
  struct Case {
    AskedStation before;
    int16_t told_after;
    bool noticed;
  };
  // K1A goes from -2 to 0, which is more but still no card, so even its remembered count stays.
  // M0AAA keeps its 1 although 4 cards wait. ZZ9ZZZ has no entry and counts as 0, which is lower
  // than 1 and is remembered.
  const std::vector<Case> cases = {
      {{"DL1ABC", 0, asked, false}, 3, true},   // cards arrived
      {{"F5ABC", 2, asked, false}, 2, false},   // nothing new
      {{"G4XYZ", 7, asked, false}, 5, false},   // cards collected
      {{"K1A", -2, asked, false}, -2, false},   // up, but still no card
      {{"M0AAA", 1, asked, true}, 1, false},    // asked to be left alone
      {{"W1AW", 6, asked, false}, 7, true},     // more than last told
      {{"ZZ9ZZZ", 1, asked, false}, 0, false},  // gone from the database
  };
  std::vector<AskedStation> stations;
  for (const Case& c : cases) stations.push_back(c.before);

  const NoticePass pass = PassOverStations(env_.Today(), Config(), settings_, stations, dir_.Read("ORVANE.DAT"));
  EXPECT_EQ(pass.Sent, 2);
  EXPECT_EQ(pass.Held, 0);
  EXPECT_EQ(pass.Forgotten, 0);
  EXPECT_TRUE(pass.Changed);
  EXPECT_EQ(pass.Mail, Notice(Config(), settings_, "DL1ABC", 3, env_.today) +
                           Notice(Config(), settings_, "W1AW", 7, env_.today));
  ASSERT_EQ(pass.Stations.size(), cases.size());
  // The stations come back in the order they went in, so index i belongs to case i.
  for (size_t i = 0; i < cases.size(); ++i) {
    AskedStation expected = cases[i].before;
    expected.Told = cases[i].told_after;
    EXPECT_EQ(spool::AskedRecord(pass.Stations[i]), spool::AskedRecord(expected)) << expected.Call;
  }

  // Told: the next pass sends nothing and changes nothing.
  const NoticePass again = PassOverStations(env_.Today(), Config(), settings_, pass.Stations, dir_.Read("ORVANE.DAT"));
  EXPECT_EQ(again.Sent, 0);
  // K1A still stands at -2 against a count of 0 here; if that were a change, each later run would
  // replace the file for nothing.
  EXPECT_FALSE(again.Changed);
  EXPECT_EQ(spool::AskedStationsText(again.Stations), spool::AskedStationsText(pass.Stations));
}

TEST_F(PassTest, StationsSilentForTheMonthsAreForgottenButNotThoseThatSaidOff) {
  Database({{"DL1ABC", 3}, {"F5ABC", 3}, {"G4XYZ", 3}});
  // On 23 December six months reach back to 23 June. DL1ABC has 3 cards it was not told of and
  // still gets no notice: forgetting comes before telling.
  settings_.NoticeMonths = 6;
  const std::vector<AskedStation> stations = {
      {"DL1ABC", 0, Date{2026, 6, 23}, false},  // six months ago: forgotten
      {"F5ABC", 0, Date{2026, 6, 24}, false},   // a day less: told
      {"G4XYZ", 0, Date{2020, 1, 1}, true},     // off, kept
  };
  const NoticePass pass = PassOverStations(env_.Today(), Config(), settings_, stations, dir_.Read("ORVANE.DAT"));
  EXPECT_EQ(pass.Forgotten, 1);
  EXPECT_EQ(pass.Mail, Notice(Config(), settings_, "F5ABC", 3, env_.today));
  ASSERT_EQ(pass.Stations.size(), 2u);
  EXPECT_EQ(pass.Stations[0].Call, "F5ABC");
  EXPECT_EQ(pass.Stations[1].Call, "G4XYZ");

  // Forgetting alone is a change to write.
  settings_.NoticeMonths = 1;
  Database({});
  // With an empty database the count is 0, the same as last told, so forgetting is the only thing
  // left that can set Changed.
  const NoticePass quiet = PassOverStations(env_.Today(), Config(), settings_, {stations[0]}, dir_.Read("ORVANE.DAT"));
  EXPECT_EQ(quiet.Sent, 0);
  EXPECT_TRUE(quiet.Changed);
  EXPECT_TRUE(quiet.Stations.empty());
}

TEST_F(PassTest, TheLimitHoldsTheRestWithTheirOldCountForTheNextRun) {
  Database({{"A1A", 1}, {"B1B", 1}, {"C1C", 1}, {"D1D", 1}});
  settings_.NoticeLimit = 2;
  std::vector<AskedStation> stations;
  for (const char* call : {"A1A", "B1B", "C1C", "D1D"}) stations.push_back({call, 0, Date{2026, 12, 1}, false});

  const NoticePass first = PassOverStations(env_.Today(), Config(), settings_, stations, dir_.Read("ORVANE.DAT"));
  EXPECT_EQ(first.Sent, 2);
  EXPECT_EQ(first.Held, 2);
  EXPECT_EQ(first.Mail, Notice(Config(), settings_, "A1A", 1, env_.today) +
                            Notice(Config(), settings_, "B1B", 1, env_.today));
  // Were the new count stored for the held stations too, the next pass would compare 1 with 1 and
  // they would miss their notice.
  EXPECT_EQ(first.Stations[2].Told, 0);
  EXPECT_EQ(first.Stations[3].Told, 0);

  // The limit counts anew in each pass. A1A and B1B now stand at 1 and use none of it, so both
  // held stations fit.
  const NoticePass second = PassOverStations(env_.Today(), Config(), settings_, first.Stations, dir_.Read("ORVANE.DAT"));
  EXPECT_EQ(second.Sent, 2);
  EXPECT_EQ(second.Held, 0);
  EXPECT_EQ(second.Mail, Notice(Config(), settings_, "C1C", 1, env_.today) +
                             Notice(Config(), settings_, "D1D", 1, env_.today));
}

}  // namespace
}  // namespace notices
