/*
 * Checks the report's name, its save and load, and the database date stamp against real files in a
 * temporary directory. The fixture's TestEnv works on that directory and can make a chosen step of
 * a write fail, while the tests set up and read the files directly through dir_. Several tests
 * write a name in one case and ask for it in the other, so they also rely on file names being
 * matched without regard to case.
 */
#include "spool/report.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <string>

#include "platform/testing/test_env.h"
#include "spool/config.h"

namespace spool {
namespace {

TEST(ReportFile, MonthAndTwoDigitYear) {
  EXPECT_EQ(ReportFile({1996, 3, 15}), "QSL0396.RPT");
  EXPECT_EQ(ReportFile({2026, 12, 23}), "QSL1226.RPT");
  EXPECT_EQ(ReportFile({2000, 1, 1}), "QSL0100.RPT");
}

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() : env_(dir_) {
    config_.ReportTitle = "QSL report";
    config_.RequestsCaption = "Requests:";
    config_.LookupsCaption = "Lookups:";
    config_.CardsCaption = "Cards:";
  }
  // env_ is constructed from dir_, so dir_ has to stay declared before it.
  platform::testing::TempDir dir_;
  platform::testing::TestEnv env_;
  ResponderConfig config_;
};

TEST_F(ReportTest, SavesFourLinesAndLoadsThemBack) {
  // -32768 is the lowest int16_t, so the round trip covers the end of the range as well as the
  // sign taking the blank's place.
  ASSERT_TRUE(SaveCounters(env_, "QSL1226.RPT", config_, {3, -32768, 0}, {2026, 12, 31}));
  EXPECT_EQ(dir_.Read("QSL1226.RPT"), "QSL report 12\r\nRequests: 3\r\nLookups:-32768\r\nCards: 0\r\n");
  MonthlyCounters loaded = LoadCounters(env_, "QSL1226.RPT");
  EXPECT_EQ(loaded.Requests, 3);
  EXPECT_EQ(loaded.Lookups, -32768);
  EXPECT_EQ(loaded.Cards, 0);
}

TEST_F(ReportTest, LoadTakesTheTextAfterTheFirstColonOfEachLine) {
  // The 99 in the title must not be counted. In the last line the text after the first colon is "
  // 4: 5", and the number ends at the second colon, giving 4.
  dir_.Write("qsl1226.rpt", "anything: 99\r\nRequests: 12\r\n7 lookups\nCards: 4: 5\n");
  MonthlyCounters loaded = LoadCounters(env_, "QSL1226.RPT");
  EXPECT_EQ(loaded.Requests, 12);
  EXPECT_EQ(loaded.Lookups, 7);  // no ":": the whole line
  EXPECT_EQ(loaded.Cards, 4);

  // A report cut short still loads: the lines it lacks count as 0.
  dir_.Write("qsl1226.rpt", "title\nRequests: 2\n");
  loaded = LoadCounters(env_, "QSL1226.RPT");
  EXPECT_EQ(loaded.Requests, 2);
  EXPECT_EQ(loaded.Lookups, 0);
  EXPECT_EQ(LoadCounters(env_, "QSL0127.RPT").Requests, 0);  // a new month
}

TEST_F(ReportTest, FailedSaveLeavesTheOldReportWhole) {
  const std::string old_report = "QSL report 12\r\nRequests: 41\r\nLookups: 80\r\nCards: 9\r\n";
  for (platform::testing::Fault fault : {platform::testing::Fault::kOpen, platform::testing::Fault::kShortWrite,
                                         platform::testing::Fault::kSync, platform::testing::Fault::kRename}) {
    dir_.Write("QSL1226.RPT", old_report);
    env_.fault = fault;
    EXPECT_FALSE(SaveCounters(env_, "QSL1226.RPT", config_, {42, 81, 10}, {2026, 12, 23}));
    EXPECT_EQ(dir_.Read("QSL1226.RPT"), old_report);
    // A temporary file left behind by the failed save would show up in this listing.
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"QSL1226.RPT"});
  }
}

void SetModified(const std::string& path, int year, int month, int day) {
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  // Noon keeps the date from slipping to a neighbouring day if the clock is shifted by an hour,
  // and -1 lets mktime work out daylight saving time itself.
  local.tm_hour = 12;
  local.tm_isdst = -1;
  struct timeval times[2] = {{::mktime(&local), 0}, {::mktime(&local), 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST_F(ReportTest, StampAppendsTheDatabaseDateToTheCaption) {
  config_.DatabaseFile = "orvane.dat";
  dir_.Write("ORVANE.DAT", "");
  SetModified(dir_.File("ORVANE.DAT"), 1996, 3, 15);
  config_.AsOfText = "Database as of";
  StampDatabaseDate(env_, config_);
  EXPECT_EQ(config_.AsOfText, "Database as of 03-15-1996");

  SetModified(dir_.File("ORVANE.DAT"), 2031, 1, 2);
  config_.AsOfText = "As of:";
  StampDatabaseDate(env_, config_);
  EXPECT_EQ(config_.AsOfText, "As of: 01-02-2031");

  // The database file still exists and has a date here, so only the empty caption can hold the
  // stamp back.
  config_.AsOfText = "";
  StampDatabaseDate(env_, config_);
  EXPECT_EQ(config_.AsOfText, "");

  config_.DatabaseFile = "MISSING.DAT";
  config_.AsOfText = "As of";
  StampDatabaseDate(env_, config_);
  EXPECT_EQ(config_.AsOfText, "As of");
  EXPECT_FALSE(dir_.Exists("MISSING.DAT"));
}

}  // namespace
}  // namespace spool
