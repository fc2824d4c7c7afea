/*
 * Checks ParseWebSettings on text held in memory, and once on the shipped file. Each test looks at
 * two results together, the settings returned and the text written to the warnings stream, because
 * a refused value shows in the settings only as one that did not change.
 */
#include "web/settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/file_ops.h"
#include "platform/testing/test_env.h"

namespace web {
namespace {

TEST(WebSettings, TheShippedFileSaysTheDefaults) {
  platform::testing::TempDir dir;
  platform::testing::TestEnv env(dir);
  const std::string text = platform::ReadWholeFile(env, QSL_SHIPPED_WEB_SETTINGS);
  // An empty text would give the defaults without a warning, so a file that was not read must stop
  // the test here rather than pass it.
  ASSERT_FALSE(text.empty());
  std::ostringstream warnings;
  const WebSettings shipped = ParseWebSettings(text, "web.conf", warnings);
  const WebSettings defaults;
  // A misspelt key or a bad value also leaves the default in place; this check is what shows it.
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(shipped.PageLanguage, defaults.PageLanguage);
  EXPECT_EQ(shipped.WaitingList, defaults.WaitingList);
  EXPECT_EQ(shipped.Database, defaults.Database);
  EXPECT_EQ(shipped.Configuration, defaults.Configuration);
  EXPECT_EQ(shipped.Reports, defaults.Reports);
  EXPECT_EQ(shipped.RequestAddress, defaults.RequestAddress);
}

TEST(WebSettings, ValuesAndWhatIsWrongWithBadOnes) {
  std::ostringstream warnings;
  const WebSettings settings = ParseWebSettings(
      "  language = fr  \r\n# waiting-list = on\nwaiting-list=off\n"
      "database = \" /srv/qsl/ORVANE.DAT\"\nreports =\nlanguage = de\ncolour = blue\nnonsense\nwaiting-list = maybe\n",
      "web.conf", warnings);
  EXPECT_EQ(settings.PageLanguage, Language::kFrench);
  EXPECT_FALSE(settings.WaitingList);
  // The blank after the opening quote is kept; those around the unquoted "fr" were dropped.
  EXPECT_EQ(settings.Database, " /srv/qsl/ORVANE.DAT");
  EXPECT_EQ(settings.Reports, "/var/spool/qsl-bureau");
  EXPECT_EQ(warnings.str(),
            "web.conf:5: reports: empty value, default kept\n"
            "web.conf:6: language: \"de\" is neither en nor fr, default kept\n"
            "web.conf:7: colour: unknown key, ignored\n"
            "web.conf:8: not a \"key = value\" line, ignored\n"
            "web.conf:9: waiting-list: \"maybe\" is neither on nor off, default kept\n");
}

// The address goes into the pages' text and a mailto link: only a plain
// one is taken, never anything that could carry a header or markup.
TEST(WebSettings, TheRequestAddressIsAPlainAddressOrNone) {
  struct Case {
    const char* value;
    bool taken;
  };
  const Case cases[] = {
      {"qsl@f6kqb.example.org", true},
      {"qsl+requests@mail-1.example.org", true},
      {"o'neil.qsl@example.org", true},
      {"", true},  // none
      {"qsl", false},
      {"@example.org", false},
      {"qsl@", false},
      {"qsl@example.org?cc=victim@example.com", false},
      {"qsl@example.org&body=x", false},
      {"\"qsl\"@example.org", false},
      {"qsl@exa mple.org", false},
      {"qsl@example.org\r\nBcc: victim@example.com", false},
      {"<qsl@example.org>", false},
      {"qsl@@example.org", false},
      {".qsl@example.org", false},
      {"qsl..x@example.org", false},
      {"qsl@example..org", false},
      {"qsl@example.org.", false},
      {"qsl@ex<b>ample.org", false},
  };
  for (const Case& c : cases) {
    std::ostringstream warnings;
    // Within quotes an empty value is taken as none, without the warning that the bare "reports ="
    // brings.
    const WebSettings settings = ParseWebSettings("request-address = \"" + std::string(c.value) + "\"\n",
                                                  "web.conf", warnings);
    EXPECT_EQ(settings.RequestAddress, c.taken ? c.value : "") << c.value;
    EXPECT_EQ(warnings.str().empty(), c.taken) << c.value << ": " << warnings.str();
  }
}

}  // namespace
}  // namespace web
