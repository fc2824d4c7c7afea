/*
 * Runs Respond in-process against a temporary directory and compares status, headers and body text
 * with what a browser or script should get. The fixture writes a small database, a station
 * configuration and a web.conf; Get() then builds a request from its arguments and the two stored
 * validators and hands it to Respond together with one Site per test. Because that Site lives
 * through a whole test, what it keeps from one request to the next is tested too: tests change a
 * file or a setting between two calls and compare the answers. A few tests go past Respond and
 * open a DatabaseView directly, to check reading and lookup by themselves.
 */
#include "web/respond.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/entry.h"
#include "platform/testing/test_env.h"
#include "web/database_view.h"

namespace web {
namespace {

// Packs each "CALL;count" text into one fixed-size entry and joins them without a separator, in
// the order given. An entry's place in the list therefore fixes its offset in the file, which
// WriteEntryInPlace relies on.
std::string Entries(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const std::string& text : texts) bytes += std::string(database::EntryFromText(text).Text());
  return bytes;
}

// 20 December 2026, noon UTC.
constexpr int64_t kDatabaseTime = 1797768000;

// googletest builds a new fixture for each test, so the directory, the site's memory and the
// warnings start fresh. The order of the members matters: env is constructed from dir, so dir has
// to be declared before it.
class WebTest : public ::testing::Test {
 protected:
  // The ten entries cover the cases the pages must tell apart: ordinary counts, a single card,
  // zero, a negative count, a word beginning with "/", and thirteen letters that leave no room for
  // a count. Tests rely on their order and number, so a change here shifts totals, offsets and
  // expected lists further down.
  void SetUp() override {
    dir.Write("ORVANE.DAT", Entries({"4X6TT;3", "DL1ABC;3", "F5ABC/P;1", "F5ABC;7", "F6XYZ;2", "G4ABC;0",
                                     "G4NEG;-2", "HB9CQ;15", "/EX;3", "ABCDEFGHIJKLM"}));
    // A fixed time makes Last-Modified and the database date on the pages predictable.
    Touch("ORVANE.DAT", kDatabaseTime);
    dir.Write("ORVANE.CNF", "# the station\nf6kqb\nORVANE.DAT\n");
    // A day older than the database, so that the database has the newest time among the fixture's
    // files.
    Touch("ORVANE.CNF", kDatabaseTime - 86400);
    Settings("");
  }

  // Rewrites web.conf whole: the three paths, then the lines of the test. Settings from an earlier
  // call do not carry over. The file gets the same modification time on each call, so a test that
  // calls this twice also checks that a change is noticed without a newer time.
  void Settings(const std::string& more) {
    dir.Write("web.conf", "database = " + dir.File("ORVANE.DAT") + "\nconfiguration = " + dir.File("ORVANE.CNF") +
                              "\nreports = " + dir.path() + "\n" + more);
    Touch("web.conf", kDatabaseTime - 86400);
  }

  // Sets access and modification time to a whole second. The ASSERT leaves only this helper when
  // it fails; the calling test goes on, marked as failed.
  void Touch(const std::string& name, int64_t seconds) {
    struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimes(dir.File(name).c_str(), times), 0);
  }

  // Sends one request under the mount point /qsl. The validators come from the fixture's fields,
  // so once a test has set one, it goes along with each later Get until the test clears it.
  HttpResponse Get(const std::string& path, const std::string& query = "", const std::string& method = "GET") {
    HttpRequest request;
    request.Method = method;
    request.ScriptName = "/qsl";
    request.PathInfo = path;
    request.QueryString = query;
    request.IfNoneMatch = if_none_match;
    request.IfModifiedSince = if_modified_since;
    site.SettingsPath = dir.File("web.conf");
    site.RecheckMillis = 0;  // every request looks at the settings again
    return Respond(env, site, request, warnings);
  }

  // Declared first, hence constructed before the other members and destroyed after them.
  platform::testing::ScopedTimeZone utc{"UTC"};
  platform::testing::TempDir dir;
  // The clock stands three days after the database's date. Its month, December 2026, is also the
  // newest month of the figures.
  platform::testing::TestEnv env{dir, platform::Date{2026, 12, 23}};
  Site site;
  std::ostringstream warnings;
  std::string if_none_match;
  std::string if_modified_since;
};

// A plain substring search, so a negative check on a short word also fails when the word is part
// of a longer text.
bool Holds(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST_F(WebTest, LookupPageGivesTheCountsAndAClearLineForNothingHeld) {
  // Two call parameters are read as one list. Its seven words give five rows: the lower-case words
  // are raised to capitals, the second F6XYZ is dropped and /EX is not looked up. G4NEG's count of
  // -2 reads as no cards, the same as G4ABC's 0 and the unknown NOBODY.
  const HttpResponse response = Get("/", "call=f6xyz+g4abc&call=hb9cq+nobody+g4neg+F6XYZ+/EX");
  const std::string bytes = ResponseBytes(response, false);
  // Comparing the beginning fixes the order of the first three headers, and Content-Length must be
  // the body's size in bytes.
  EXPECT_TRUE(bytes.starts_with("Status: 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                std::to_string(response.Body.size()) + "\r\n"));
  EXPECT_TRUE(Holds(bytes, "\r\nLast-Modified: Sun, 20 Dec 2026 12:00:00 GMT\r\n"));
  EXPECT_TRUE(Holds(bytes, "\r\nCache-Control: no-cache\r\n"));
  EXPECT_TRUE(Holds(bytes, "\r\nContent-Security-Policy: default-src 'none'; style-src 'self'; form-action 'self'; "
                           "frame-ancestors 'none'; base-uri 'none'\r\n"));
  EXPECT_TRUE(Holds(bytes, "\r\nX-Content-Type-Options: nosniff\r\n"));
  EXPECT_EQ(response.Header("ETag").size(), 18u);

  const std::string& body = response.Body;
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
  EXPECT_TRUE(Holds(body, "<p class=\"bureau\">QSL bureau F6KQB</p>"));
  EXPECT_TRUE(Holds(body, "Database of <time datetime=\"2026-12-20\">2026-12-20</time>"));
  EXPECT_TRUE(Holds(body, "<link rel=\"stylesheet\" href=\"/qsl/style.css\">"));
  EXPECT_TRUE(Holds(body, "<nav>\n<a href=\"/qsl/\" aria-current=\"page\">Look up</a>\n"
                          "<a href=\"/qsl/waiting\">Cards waiting</a>\n<a href=\"/qsl/figures\">Figures</a>\n</nav>"));
  EXPECT_TRUE(Holds(body, "<form action=\"/qsl/\" method=\"get\">"));
  // The form gets back all seven words in capitals, the repeated F6XYZ and /EX included; only the
  // table leaves them out.
  EXPECT_TRUE(Holds(body, "value=\"F6XYZ G4ABC HB9CQ NOBODY G4NEG F6XYZ /EX\""));
  // Each callsign once, in order; the "/" word never looked up.
  EXPECT_TRUE(Holds(body, "<tbody>\n"
                          "<tr><th scope=\"row\">F6XYZ</th><td class=\"cards\">2 cards waiting</td></tr>\n"
                          "<tr class=\"none\"><th scope=\"row\">G4ABC</th><td>no cards held for this callsign</td></tr>\n"
                          "<tr><th scope=\"row\">HB9CQ</th><td class=\"cards\">15 cards waiting</td></tr>\n"
                          "<tr class=\"none\"><th scope=\"row\">NOBODY</th><td>no cards held for this callsign</td></tr>\n"
                          "<tr class=\"none\"><th scope=\"row\">G4NEG</th><td>no cards held for this callsign</td></tr>\n"
                          "</tbody>"))
      << body;
  EXPECT_FALSE(Holds(body, "<script"));
}

TEST_F(WebTest, TheFormAloneWithoutACallAndOneCardInTheSingular) {
  // An empty path, as for a request to the mount point without a trailing slash, gives the same
  // page as "/".
  const HttpResponse form = Get("");
  EXPECT_EQ(form.Status, 200);
  EXPECT_TRUE(Holds(form.Body, "value=\"\""));
  EXPECT_FALSE(Holds(form.Body, "<table>"));
  EXPECT_TRUE(Holds(Get("/", "call=F5ABC/P").Body, "<td class=\"cards\">1 card waiting</td>"));
  // A query whose only word begins with "/" leaves nothing to look up, which gets its own message
  // instead of an empty table.
  EXPECT_TRUE(Holds(Get("/", "call=/P").Body, "No callsign to look up"));
}

TEST_F(WebTest, JsonLookup) {
  const HttpResponse response = Get("/", "call=F6XYZ+g4abc+%3Cb%3E&format=json");
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.ContentType, "application/json; charset=utf-8");
  EXPECT_EQ(response.Body,
            "{\"bureau\":\"F6KQB\",\"database_date\":\"2026-12-20\",\"calls\":[{\"call\":\"F6XYZ\",\"cards\":2},"
            "{\"call\":\"G4ABC\",\"cards\":0},{\"call\":\"\\u003CB\\u003E\",\"cards\":0}]}\n");
  // Without a callsign the page shows its form with status 200, but JSON has no form to show and
  // answers 400.
  const HttpResponse none = Get("/", "format=json");
  EXPECT_EQ(none.Status, 400);
  EXPECT_EQ(none.Body, "{\"error\":\"No callsign given: the JSON lookup needs call=, such as call=F6XYZ.\"}\n");
  // The byte FF cannot occur in UTF-8. The error is reported as JSON too, since that was the
  // format asked for.
  const HttpResponse bad = Get("/", "call=%FF&format=json");
  EXPECT_EQ(bad.Status, 400);
  EXPECT_EQ(bad.Body, "{\"error\":\"The request holds text that is not UTF-8.\"}\n");
}

TEST_F(WebTest, WaitingListHasTheBulletinsCallsignsByInitialAndPrefix) {
  const HttpResponse response = Get("/waiting");
  EXPECT_EQ(response.Status, 200);
  const std::string& body = response.Body;
  // Six of the ten entries count: 3 + 3 + 1 + 7 + 2 + 15 = 31. The zero, the negative count, /EX
  // and the entry without a count are left out.
  EXPECT_TRUE(Holds(body, "Total: 6 callsigns, 31 cards"));
  EXPECT_TRUE(Holds(body, "<a href=\"/qsl/waiting.csv\" type=\"text/csv\">"));
  // The index has no G, because both G entries are left out of the list.
  EXPECT_TRUE(Holds(body, "<nav class=\"index\" id=\"index\" aria-label=\"First character\">\n<a href=\"#i-4\">4</a>\n"
                          "<a href=\"#i-D\">D</a>\n<a href=\"#i-F\">F</a>\n<a href=\"#i-H\">H</a>\n</nav>"));
  // Calls stand in the order of the database, so F5ABC/P comes before F5ABC. The id of the section
  // is the target of the index link "#i-F".
  EXPECT_TRUE(Holds(body, "<section class=\"initial\" id=\"i-F\">\n<div class=\"head\">\n<h2>F</h2>\n"
                          "<p class=\"back\"><a href=\"#index\">\u2191 Back to the index</a></p>\n</div>\n"
                          "<div class=\"prefix\">\n<h3>F5</h3>\n"
                          "<ul>\n<li><span class=\"call\">F5ABC/P</span> <span class=\"count\">1</span></li>\n"
                          "<li><span class=\"call\">F5ABC</span> <span class=\"count\">7</span></li>\n</ul>\n</div>\n"
                          "<div class=\"prefix\">\n<h3>F6</h3>\n"))
      << body;
  // Every section's heading holds the way back to the index.
  size_t sections = 0, backs = 0;
  // The ++at steps past the start of the match just found; without it, find would return the same
  // place for ever.
  for (size_t at = 0; (at = body.find("<section class=\"initial\"", at)) != std::string::npos; ++at) ++sections;
  for (size_t at = 0; (at = body.find("<p class=\"back\">", at)) != std::string::npos; ++at) ++backs;
  EXPECT_EQ(sections, 4u);
  EXPECT_EQ(backs, sections);
  for (const char* left_out : {"G4ABC", "G4NEG", "/EX", "ABCDEFGHIJKLM"}) EXPECT_FALSE(Holds(body, left_out)) << left_out;

  const HttpResponse csv = Get("/waiting.csv");
  EXPECT_EQ(csv.Status, 200);
  EXPECT_EQ(csv.ContentType, "text/csv; charset=utf-8; header=present");
  // The same six callsigns in the same order as on the page, with a heading line and CRLF line
  // ends.
  EXPECT_EQ(csv.Body,
            "callsign,cards\r\n4X6TT,3\r\nDL1ABC,3\r\nF5ABC/P,1\r\nF5ABC,7\r\nF6XYZ,2\r\nHB9CQ,15\r\n");
}

TEST_F(WebTest, WaitingListSwitchedOffIsNotThereNorLinked) {
  EXPECT_TRUE(Holds(Get("/").Body, "href=\"/qsl/waiting\""));
  Settings("waiting-list = off\n");
  EXPECT_EQ(Get("/waiting").Status, 404);
  EXPECT_EQ(Get("/waiting.csv").Status, 404);
  // Asked without a callsign, because a result row such as "2 cards waiting" would hold the word
  // as well.
  EXPECT_FALSE(Holds(Get("/").Body, "waiting"));
}

TEST_F(WebTest, FiguresOfTheLast24MonthsAsChartAndTable) {
  // Report names carry month and year as mmyy. With the clock in December 2026 the 24 months run
  // from January 2025 to December 2026, so 0126 is shown and 1224 falls just before the first
  // month.
  dir.Write("QSL1226.RPT", "QSL 12\r\nRequests: 5\r\nLookups: 9\r\nCards: 4\r\n");
  dir.Write("QSL0126.RPT", "QSL 01\r\nRequests: 30\r\nLookups: 61\r\nCards: 12\r\n");
  dir.Write("QSL1224.RPT", "QSL 12\r\nRequests: 99\r\nLookups: 99\r\nCards: 99\r\n");  // 25 months ago
  const HttpResponse response = Get("/figures");
  EXPECT_EQ(response.Status, 200);
  const std::string& body = response.Body;
  // The newest month comes first. A month without a report gets one cell across the three count
  // columns instead of zeros.
  EXPECT_TRUE(Holds(body, "<tr><th scope=\"row\"><time datetime=\"2026-12\">2026-12</time></th>"
                          "<td>5</td><td>9</td><td>4</td></tr>\n"
                          "<tr><th scope=\"row\"><time datetime=\"2026-11\">2026-11</time></th>"
                          "<td colspan=\"3\" class=\"none\">no report</td></tr>"));
  EXPECT_TRUE(Holds(body, "<time datetime=\"2026-01\">2026-01</time></th><td>30</td><td>61</td><td>12</td>"));
  EXPECT_TRUE(Holds(body, "<time datetime=\"2025-01\">2025-01</time>"));
  EXPECT_FALSE(Holds(body, "2024-12"));
  // The counts of the month left out must not show in a cell or as the top of a scale either.
  EXPECT_FALSE(Holds(body, ">99<"));
  // Three panels, each named and scaled to its own largest month.
  EXPECT_TRUE(Holds(body, "<svg class=\"chart\""));
  // Each scale ends at its own panel's largest month: January's 30 requests, 61 lookups and 12
  // cards.
  for (const char* panel : {">Requests</text>", ">Lookups</text>", ">Cards</text>", ">30</text>", ">61</text>",
                            ">12</text>", "<title>2026-01: 61</title>"}) {
    EXPECT_TRUE(Holds(body, panel)) << panel;
  }
  // A new report makes a new page.
  const std::string etag = response.Header("ETag");
  // Going from 9 to 10 lookups also makes the file one byte longer, so the change shows in its
  // length even where both writes get the same time.
  dir.Write("QSL1226.RPT", "QSL 12\r\nRequests: 6\r\nLookups: 10\r\nCards: 4\r\n");
  EXPECT_NE(Get("/figures").Header("ETag"), etag);
}

// The e-mail requests are counted in MAILmmyy.RPT, of the same shape.
TEST_F(WebTest, EmailRequestsStandBesideThePacketOnesAndAMonthWithoutAReportIsNoMonthOfZeros) {
  dir.Write("QSL1226.RPT", "QSL 12\r\nRequests: 5\r\nLookups: 9\r\nCards: 4\r\n");
  dir.Write("QSL1126.RPT", "QSL 11\r\nRequests: 0\r\nLookups: 0\r\nCards: 0\r\n");
  // Taken while only packet reports exist, so that the later comparison shows that new e-mail
  // reports change the page's tag.
  const std::string etag = Get("/figures").Header("ETag");
  // With no MAIL report at all, the page must not speak of e-mail, neither in a table nor in the
  // legend.
  EXPECT_FALSE(Holds(Get("/figures").Body, "e-mail"));
  dir.Write("MAIL1226.RPT", "QSL 12\r\nRequests: 2\r\nLookups: 3\r\nCards: 1\r\n");
  dir.Write("MAIL1026.RPT", "QSL 10\r\nRequests: 7\r\nLookups: 8\r\nCards: 70\r\n");
  const HttpResponse response = Get("/figures");
  EXPECT_NE(response.Header("ETag"), etag);
  const std::string& body = response.Body;
  EXPECT_TRUE(Holds(body, "<caption>Requests by packet</caption>\n<thead><tr><th scope=\"col\">Month</th>"
                          "<th scope=\"col\">Requests</th><th scope=\"col\">Lookups</th><th scope=\"col\">Cards</th>"
                          "</tr></thead>\n<tbody>\n<tr><th scope=\"row\"><time datetime=\"2026-12\">2026-12</time></th>"
                          "<td>5</td><td>9</td><td>4</td></tr>\n"))
      << body;
  EXPECT_TRUE(Holds(body, "<caption>Requests by e-mail</caption>"));
  // Cut off at the e-mail table, so that the packet table's rows cannot satisfy the next check. If
  // the caption is missing, substr throws and the test fails there.
  const std::string mail_table = body.substr(body.find("Requests by e-mail</caption>"));
  EXPECT_TRUE(Holds(mail_table, "<time datetime=\"2026-12\">2026-12</time></th><td>2</td><td>3</td><td>1</td></tr>\n"
                                "<tr><th scope=\"row\"><time datetime=\"2026-11\">2026-11</time></th>"
                                "<td colspan=\"3\" class=\"none\">no report</td></tr>\n"
                                "<tr><th scope=\"row\"><time datetime=\"2026-10\">2026-10</time></th>"
                                "<td>7</td><td>8</td><td>70</td></tr>"))
      << mail_table;
  // The chart: an e-mail bar beside each packet bar, both on one scale
  // (the cards' is the e-mail month's 70); a month without a report is
  // hatched, and a month of zeros is not.
  for (const char* drawn : {"<title>2026-12, by e-mail: 2</title>", "<title>2026-12, by packet: 5</title>",
                            "<title>2026-10, by e-mail: 70</title>", ">70</text>",
                            "<title>2026-10, by packet: no report</title>",
                            "<title>2026-11, by e-mail: no report</title>"}) {
    EXPECT_TRUE(Holds(body, drawn)) << drawn;
  }
  // November's packet report exists and holds zeros: there is no bar to draw and nothing to hatch,
  // so no title for it appears.
  EXPECT_FALSE(Holds(body, "2026-11, by packet"));
  size_t hatched = 0;
  for (size_t at = 0; (at = body.find("<rect class=\"missing\"", at)) != std::string::npos; ++at) ++hatched;
  // Each kind has reports for 2 of the 24 months, which leaves 22 without one, hence 3 * 44 = 132
  // hatched bars.
  EXPECT_EQ(hatched, 3u * (22 + 22));  // three panels, 22 months without each report
  // The fill refers to the pattern by its id, so the two names must stay the same or the hatching
  // is not drawn.
  EXPECT_TRUE(Holds(body, "fill=\"url(#no-report)\""));
  EXPECT_TRUE(Holds(body, "<pattern id=\"no-report\""));
  EXPECT_TRUE(Holds(body, "<figcaption class=\"legend\"><span class=\"key-item\"><span class=\"key packet\"></span>"
                          "by packet</span>\n<span class=\"key-item\"><span class=\"key mail\"></span>by e-mail</span>\n"
                          "<span class=\"key-item\"><span class=\"key missing\"></span>no report</span>\n</figcaption>"));
}

// ORVANE.CNF's found text tells the station how to collect its cards, as
// the packet reply does; the e-mail address only where the sysop gave one.
TEST_F(WebTest, TheLookupPageSaysHowToCollectTheCardsAndHowToAskByEmail) {
  // In the texts after "C:", a number says how many lines follow: 1 for the greeting, 2 for the
  // found text, 1 for the closing. The comment line is skipped without being counted. Byte 82 has
  // to come out as an e with an acute accent; the escape ends there because "g" is no hexadecimal
  // digit.
  dir.Write("ORVANE.CNF", "f6kqb\nORVANE.DAT\nDatabase as of\nQSL\nR:\nL:\nC:\n1\nGood day\n"
                          "2\nPlease send an SASE to <b>F6KQB</b>\n# a comment between the lines\n12 rue de l'\x82glise\n"
                          "1\n73\n");
  const std::string body = Get("/", "call=F6XYZ").Body;
  // The two lines are joined by <br>, and the markup the sysop typed is shown as text.
  EXPECT_TRUE(Holds(body, "</section>\n<section class=\"collect\">\n<h2>How to collect your cards</h2>\n"
                          "<p>Please send an SASE to &lt;b&gt;F6KQB&lt;/b&gt;<br>\n12 rue de l&#39;\u00E9glise</p>\n"
                          "</section>\n</main>"))
      << body;
  EXPECT_TRUE(Holds(Get("/").Body, "<h2>How to collect your cards</h2>"));  // the form alone too
  // No request-address is set yet, so the page does not offer e-mail.
  EXPECT_FALSE(Holds(body, "e-mail"));

  Settings("request-address = qsl@f6kqb.example.org\n");
  // The link prepares the line "= F6XYZ G4ABC" as the body of the mail, with "=" as %3D and spaces
  // as %20.
  EXPECT_TRUE(Holds(Get("/", "call=F6XYZ+g4abc").Body,
                    "<section class=\"by-mail\">\n<h2>Ask by e-mail</h2>\n<p>Send an e-mail to "
                    "<a href=\"mailto:qsl@f6kqb.example.org?body=%3D%20F6XYZ%20G4ABC\">qsl@f6kqb.example.org</a> "
                    "with the callsigns on a line that begins with &quot;=&quot;"));
  EXPECT_TRUE(Holds(Get("/").Body, "href=\"mailto:qsl@f6kqb.example.org?body=%3D%20\""));
  // What the station typed goes into the link's body only, encoded.
  const std::string markup = Get("/", "call=%3Cb%3E%26cc%3Dx@y").Body;
  EXPECT_TRUE(Holds(markup, "href=\"mailto:qsl@f6kqb.example.org?body=%3D%20%3CB%3E%26CC%3DX%40Y\""));
  EXPECT_FALSE(Holds(markup, "<B>"));
  Settings("request-address = qsl@f6kqb.example.org\nlanguage = fr\n");
  const std::string french = Get("/").Body;
  EXPECT_TRUE(Holds(french, "<h2>Retirer vos cartes</h2>"));
  EXPECT_TRUE(Holds(french, "<h2>Demander par e-mail</h2>\n<p>Envoyez un e-mail à <a href="));

  // No found text, no such section.
  dir.Write("ORVANE.CNF", "f6kqb\nORVANE.DAT\nDatabase as of\nQSL\nR:\nL:\nC:\n1\nGood day\n0\n1\n73\n");
  EXPECT_FALSE(Holds(Get("/").Body, "class=\"collect\""));
}

TEST_F(WebTest, FrenchTexts) {
  Settings("language = fr\n");
  const std::string body = Get("/", "call=F6XYZ+G4ABC").Body;
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>\n<html lang=\"fr\">"));
  EXPECT_TRUE(Holds(body, "Bureau QSL F6KQB"));
  EXPECT_TRUE(Holds(body, "Base de données du <time datetime=\"2026-12-20\">"));
  EXPECT_TRUE(Holds(body, "2 cartes en attente"));
  EXPECT_TRUE(Holds(body, "aucune carte pour cet indicatif"));
  // French sets a narrow no-break space, U+202F, before the colon.
  EXPECT_TRUE(Holds(Get("/waiting").Body, "Total\u202F: 6 indicatifs, 31 cartes"));
}

// The text of each cell of the table's head and of its first row, tags
// taken out, in order.
std::vector<std::string> HeadAndFirstRow(const std::string& body) {
  std::vector<std::string> cells;
  const size_t head = body.find("<thead>");
  // Without a <tbody> the inner find returns npos, the outer search from there finds nothing, and
  // the function returns an empty list.
  const size_t row_end = body.find("</tr>", body.find("<tbody>"));
  if (head == std::string::npos || row_end == std::string::npos) return cells;
  std::string cell;
  bool in_tag = false, in_cell = false;
  // Walks the characters with two flags: in_tag drops the tags themselves, in_cell drops text
  // between cells. The end lies at the row's </tr>, after its last closing cell tag, so the last
  // cell is stored as well.
  for (size_t at = head; at < row_end; ++at) {
    const char c = body[at];
    if (c == '<') {
      in_tag = true;
      const std::string_view tag = std::string_view(body).substr(at, 4);
      // Four characters are compared so that <thead> is not taken for a <th> cell.
      if (tag == "<th " || tag == "<th>" || tag == "<td " || tag == "<td>") {
        in_cell = true;
        cell.clear();
      } else if (body.compare(at, 5, "</th>") == 0 || body.compare(at, 5, "</td>") == 0) {
        in_cell = false;
        cells.push_back(cell);
      }
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag && in_cell) {
      // Text inside nested tags is kept: a month cell with a <time> element gives just "2026-12".
      cell += c;
    }
  }
  return cells;
}

// Each French heading stands over its own count.
TEST_F(WebTest, FrenchFiguresHeadingsStandOverTheirCounts) {
  Settings("language = fr\n");
  dir.Write("QSL1226.RPT", "QSL 12\r\nRequests: 5\r\nLookups: 9\r\nCards: 4\r\n");
  // Four headings followed by four cells, so heading n belongs to cell n + 4; a swapped French
  // heading would break the pairing.
  EXPECT_EQ(HeadAndFirstRow(Get("/figures").Body),
            (std::vector<std::string>{"Mois", "Demandes", "Recherches", "Cartes", "2026-12", "5", "9", "4"}));
}

TEST_F(WebTest, SettingsAndTheOwnCallsignAreReadAgainWhenTheyChange) {
  EXPECT_TRUE(Holds(Get("/").Body, "QSL bureau F6KQB"));
  const std::string etag = Get("/").Header("ETag");
  dir.Write("ORVANE.CNF", "g4zzz\nORVANE.DAT\n");
  EXPECT_TRUE(Holds(Get("/").Body, "QSL bureau G4ZZZ"));
  // The callsign stands on the page, so the tag must change with it, or browsers would keep the
  // page with the old name.
  EXPECT_NE(Get("/").Header("ETag"), etag);
  Settings("language = fr\n");
  EXPECT_TRUE(Holds(Get("/").Body, "Bureau QSL G4ZZZ"));
  // Changes that can be read are taken over without a word in the log.
  EXPECT_EQ(warnings.str(), "");

  // The sysop is told, once, in the server's error log.
  ASSERT_EQ(::unlink(dir.File("ORVANE.CNF").c_str()), 0);
  EXPECT_TRUE(Holds(Get("/").Body, "<p class=\"bureau\">Bureau QSL</p>"));
  // A second request with the file still missing; the comparison below fails if it adds another
  // line.
  Get("/");
  EXPECT_EQ(warnings.str(), dir.File("ORVANE.CNF") + ": cannot be read, the pages show no own callsign\n");
  warnings.str("");
  ASSERT_EQ(::unlink(dir.File("web.conf").c_str()), 0);
  // A directory under the file's name exists but cannot be read as a file.
  ASSERT_EQ(::mkdir(dir.File("web.conf").c_str(), 0700), 0);
  Get("/");
  Get("/");
  // Only the beginning is compared: the paths fall back to the defaults too, and what is found
  // there may add further lines.
  EXPECT_TRUE(warnings.str().starts_with(dir.File("web.conf") + ": cannot be read, the defaults hold\n"));
}

TEST_F(WebTest, RevalidationGets304UntilTheDatabaseChanges) {
  const HttpResponse first = Get("/", "call=F6XYZ");
  const std::string etag = first.Header("ETag");
  // If-None-Match may hold a list, and a match at any place in it counts; here the right tag is
  // second.
  if_none_match = "\"other\", " + etag;
  HttpResponse again = Get("/", "call=F6XYZ");
  EXPECT_EQ(again.Status, 304);
  // The blank line that ends the headers is also the end of the reply, so a 304 carries no body.
  EXPECT_EQ(ResponseBytes(again, false).find("\r\n\r\n") + 4, ResponseBytes(again, false).size());
  EXPECT_EQ(again.Header("ETag"), etag);
  EXPECT_EQ(Get("/", "call=G4ABC").Status, 200);  // another query, another page

  if_none_match.clear();
  // Exactly the database's time means unchanged since then, hence 304. One second earlier means
  // changed, and a date that cannot be parsed is ignored, so both give the full page.
  if_modified_since = "Sun, 20 Dec 2026 12:00:00 GMT";
  EXPECT_EQ(Get("/", "call=F6XYZ").Status, 304);
  if_modified_since = "Sun, 20 Dec 2026 11:59:59 GMT";
  EXPECT_EQ(Get("/", "call=F6XYZ").Status, 200);
  if_modified_since = "yesterday";
  EXPECT_EQ(Get("/", "call=F6XYZ").Status, 200);

  // kastryn rewrites the database: a new file renamed over the old.
  dir.Write("NEW.DAT", Entries({"F6XYZ;3"}));
  ASSERT_EQ(::rename(dir.File("NEW.DAT").c_str(), dir.File("ORVANE.DAT").c_str()), 0);
  // Cleared so that the tag alone decides the next answer.
  if_modified_since.clear();
  if_none_match = etag;
  const HttpResponse changed = Get("/", "call=F6XYZ");
  EXPECT_EQ(changed.Status, 200);
  EXPECT_NE(changed.Header("ETag"), etag);
  EXPECT_TRUE(Holds(changed.Body, "3 cards waiting"));
}

TEST_F(WebTest, ARequestAnswersFromTheDatabaseItOpenedWhateverIsRenamedOverIt) {
  std::unique_ptr<DatabaseView> view = DatabaseView::Open(env, dir.File("ORVANE.DAT"));
  ASSERT_NE(view, nullptr);
  dir.Write("NEW.DAT", Entries({"F6XYZ;9", "HB9CQ;1"}));
  ASSERT_EQ(::rename(dir.File("NEW.DAT").c_str(), dir.File("ORVANE.DAT").c_str()), 0);
  // The view still reads the file it opened, since a rename changes only what the name points to.
  // The new file would give 9 and 1 here, and two entries instead of ten.
  EXPECT_EQ(view->CountOf("F6XYZ"), 2);
  EXPECT_EQ(view->CountOf("HB9CQ"), 15);
  std::string bytes;
  ASSERT_TRUE(view->ReadEntries(&bytes));
  EXPECT_EQ(bytes.size(), 10 * database::kEntrySize);
}

// kastryn rewrites by a new file renamed over the old, and writes a
// changed count in place; requests meanwhile see one database or the
// other, whole.
TEST_F(WebTest, RewritesWhileRequestsAreAnsweredGiveTheOldOrTheNewNeverAMix) {
  // Both counts differ between the two versions, so a reply with 2 and 16, or 3 and 15, matches
  // neither pattern below. The new version also begins with one more entry, which puts the same
  // callsigns at other offsets.
  const std::string old_bytes = Entries({"F6XYZ;2", "HB9CQ;15"});
  const std::string new_bytes = Entries({"DL1ABC;1", "F6XYZ;3", "HB9CQ;16"});
  dir.Write("ORVANE.DAT", old_bytes);
  std::atomic<bool> done{false};
  std::thread kastryn([&] {
    for (int k = 0; k < 400; ++k) {
      // Even rounds bring the new version and odd rounds the old. The file is complete under
      // another name before the rename makes it visible.
      dir.Write("NEW.DAT", k % 2 ? old_bytes : new_bytes);
      ::rename(dir.File("NEW.DAT").c_str(), dir.File("ORVANE.DAT").c_str());
    }
    done = true;
  });
  int old_answers = 0;
  int new_answers = 0;
  while (!done) {
    // The pairs are repeated to give the lookup more chances to meet a rewrite; the reply still
    // lists each callsign once.
    const HttpResponse response = Get("/", "call=F6XYZ+HB9CQ+F6XYZ+HB9CQ&call=F6XYZ+HB9CQ&format=json");
    ASSERT_EQ(response.Status, 200) << response.Body;
    const bool is_old = Holds(response.Body, "\"F6XYZ\",\"cards\":2},{\"call\":\"HB9CQ\",\"cards\":15}");
    const bool is_new = Holds(response.Body, "\"F6XYZ\",\"cards\":3},{\"call\":\"HB9CQ\",\"cards\":16}");
    // FAIL returns from the test, and destroying a std::thread that has not been joined ends the
    // whole program, so the writer is joined first.
    if (!is_old && !is_new) {
      done = true;
      kastryn.join();
      FAIL() << response.Body;
    }
    (is_old ? old_answers : new_answers)++;
  }
  kastryn.join();
  // Unless both versions were seen at least once, the loop has not shown that requests and
  // rewrites overlapped.
  EXPECT_GT(old_answers, 0);
  EXPECT_GT(new_answers, 0);
}

// The file is read in blocks: every entry of a file of several blocks,
// the first and last of each among them, is found with its count.
TEST_F(WebTest, EveryEntryOfALargeDatabaseIsFoundWithItsCount) {
  std::vector<std::string> entries;
  for (int k = 0; k < 1000; ++k) {
    // A letter, four digits and the closing zero take six of the eight bytes. The zero padding
    // keeps the calls in ascending order.
    char call[8];
    std::snprintf(call, sizeof call, "A%04d", k);
    // Counts run from 1 to 97 and repeat only every 97 entries, so reading a neighbour's entry
    // gives a wrong count. Entry 999, for example, has 999 % 97 + 1 = 30.
    entries.push_back(std::string(call) + ";" + std::to_string(k % 97 + 1));
  }
  // Seven bytes are less than one entry, so A9999 must not be found.
  dir.Write("ORVANE.DAT", Entries(entries) + "A9999;5");  // a piece after the last entry
  std::unique_ptr<DatabaseView> view = DatabaseView::Open(env, dir.File("ORVANE.DAT"));
  ASSERT_NE(view, nullptr);
  // Searched from the end backwards, so that the lookups do not follow the order in which the file
  // lies on disk.
  for (int k = 999; k >= 0; --k) {
    char call[8];
    std::snprintf(call, sizeof call, "A%04d", k);
    ASSERT_EQ(view->CountOf(call), k % 97 + 1) << call;
  }
  // Just after the last entry, the incomplete piece, a beginning of existing calls, a call longer
  // by one digit, and names that sort after and before all the others.
  for (const char* absent : {"A1000", "A9999", "A", "A00000", "B0000", "0"}) EXPECT_EQ(view->CountOf(absent), 0) << absent;
}

// kastryn writes a changed count in place: the same file, the same length.
void WriteEntryInPlace(const std::string& path, int64_t index, const std::string& text) {
  // The index counts from 1: entry 5 starts at byte 4 * 13 = 52. The file is opened without
  // truncating, so its length and the other entries stay as they are.
  const std::string entry(database::EntryFromText(text).Text());
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, entry.data(), entry.size(), static_cast<off_t>((index - 1) * database::kEntrySize)), 13);
  ::close(fd);
}

TEST_F(WebTest, BlocksAreKeptFromRequestToRequestOnlyForTheSameQuietFile) {
  const std::string path = dir.File("ORVANE.DAT");
  EXPECT_TRUE(Holds(Get("/", "call=F6XYZ").Body, "2 cards waiting"));
  // Quiet for days, then changed in place: the new time is another file.
  WriteEntryInPlace(path, 5, "F6XYZ;4");
  // The count was changed without changing the length, so the new time is what tells this file
  // from the one read before.
  Touch("ORVANE.DAT", kDatabaseTime + 60);
  EXPECT_TRUE(Holds(Get("/", "call=F6XYZ").Body, "4 cards waiting"));
  // Asked again because this answer may come from kept blocks, which must hold the new count.
  EXPECT_TRUE(Holds(Get("/", "call=F6XYZ").Body, "4 cards waiting"));
  // Written this very second: a second write may get the same time, so
  // nothing read now is kept.
  const int64_t now = env.NowSeconds();
  Touch("ORVANE.DAT", now);
  EXPECT_TRUE(Holds(Get("/", "call=F6XYZ").Body, "4 cards waiting"));
  // Same file, length and time as before, only the count differs. Had the last request's blocks
  // been kept, this would still answer 4.
  WriteEntryInPlace(path, 5, "F6XYZ;5");
  Touch("ORVANE.DAT", now);
  EXPECT_TRUE(Holds(Get("/", "call=F6XYZ").Body, "5 cards waiting"));
}

TEST_F(WebTest, StylesheetIsServedAndKept) {
  const HttpResponse sheet = Get("/style.css");
  EXPECT_EQ(sheet.Status, 200);
  EXPECT_EQ(sheet.ContentType, "text/css; charset=utf-8");
  // Caches may keep the stylesheet for a day (86400 seconds) without asking, unlike the pages,
  // which are sent with no-cache.
  EXPECT_EQ(sheet.Header("Cache-Control"), "public, max-age=86400");
  EXPECT_TRUE(Holds(sheet.Body, "@media") || Holds(sheet.Body, "max-width"));
  if_none_match = sheet.Header("ETag");
  EXPECT_EQ(Get("/style.css").Status, 304);
}

TEST_F(WebTest, OnlyGetAndHeadAndOnlyThePagesThereAre) {
  // Methods are compared exactly, so lower-case "get" and an empty method are refused as well. The
  // Allow header tells the client what it may use.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "get", ""}) {
    const HttpResponse response = Get("/", "call=F6XYZ", method);
    EXPECT_EQ(response.Status, 405) << method;
    EXPECT_EQ(response.Header("Allow"), "GET, HEAD") << method;
    EXPECT_TRUE(Holds(response.Body, "can only be read")) << method;
  }
  const HttpResponse head = Get("/", "call=F6XYZ", "HEAD");
  EXPECT_EQ(head.Status, 200);
  // With true, the body is left out, but Content-Length still gives the size that a GET would
  // return.
  const std::string head_bytes = ResponseBytes(head, true);
  EXPECT_TRUE(head_bytes.ends_with("\r\n\r\n"));
  EXPECT_TRUE(Holds(head_bytes, "Content-Length: " + std::to_string(head.Body.size()) + "\r\n"));
  // Paths must match exactly: a trailing slash, a doubled slash, "..", percent signs or a "?" make
  // another name, and none of them leads to a file.
  for (const char* path : {"/waiting/", "/index.html", "/../ORVANE.DAT", "/style.css/", "//", "/figures.svg",
                           "/%2e%2e/etc/passwd", "/waiting.csv?x"}) {
    const HttpResponse response = Get(path);
    EXPECT_EQ(response.Status, 404) << path;
    EXPECT_EQ(response.Header("Cache-Control"), "no-store") << path;
    EXPECT_TRUE(Holds(response.Body, "There is no such page here.")) << path;
    // The 404 page has the usual heading, with the callsign and the database's date.
    EXPECT_TRUE(Holds(response.Body, "QSL bureau F6KQB")) << path;
    EXPECT_TRUE(Holds(response.Body, "<time datetime=\"2026-12-20\">")) << path;
  }
}

TEST_F(WebTest, BadInputGets400SayingWhatWasWrongAndNothingOfItUnescaped) {
  struct Case {
    std::string query;
    const char* says;
  };
  // Two queries that are too long, one of them with a short first word; then a broken percent
  // escape, a byte sequence that is not UTF-8, a zero byte, a line break and an unknown format.
  const Case cases[] = {
      {"call=" + std::string(10 * 1024, 'A'), "The request is too long."},
      {"call=" + std::string(1000 * 6, 'A').replace(5, 1, "+"), "The request is too long."},
      {"call=%ZZ%3Cscript%3E", "not followed by two hexadecimal digits"},
      {"call=%C3%28", "not UTF-8"},
      {"call=F6XYZ%00", "control character"},
      {"call=F6XYZ%0D%0ALocation:%20http://evil", "control character"},
      {"format=%3Cscript%3E", "Unknown format"},
  };
  for (const Case& c : cases) {
    const HttpResponse response = Get("/", c.query);
    // Only the first 40 characters label a failure, so that the long queries do not fill the log.
    EXPECT_EQ(response.Status, 400) << c.query.substr(0, 40);
    EXPECT_TRUE(Holds(response.Body, c.says)) << c.query.substr(0, 40);
    EXPECT_FALSE(Holds(response.Body, "<script")) << c.query.substr(0, 40);
    // Headers are searched as well as the body: a decoded line break copied into a header would
    // start a new header line.
    EXPECT_FALSE(Holds(ResponseBytes(response, false), "Location")) << c.query.substr(0, 40);
  }
  // A list that is only too long comes back, escaped, to be shortened.
  std::string many;
  // The twenty words have 10 * 4 + 10 * 5 = 90 characters even without the spaces between them,
  // which is over the limit of 80.
  for (int k = 0; k < 20; ++k) many += "<B>" + std::to_string(k) + "+";
  const HttpResponse response = Get("/", "call=" + many);
  EXPECT_EQ(response.Status, 400);
  EXPECT_TRUE(Holds(response.Body, "at most 80 characters"));
  EXPECT_TRUE(Holds(response.Body, "value=\"&lt;B&gt;0 &lt;B&gt;1 "));
  EXPECT_FALSE(Holds(response.Body, "<B>"));
  // Markup as a callsign is looked up and shown as text.
  const HttpResponse markup = Get("/", "call=%3Cscript%3Ealert(1)%3C/script%3E+%22onx=%27");
  EXPECT_EQ(markup.Status, 200);
  EXPECT_TRUE(Holds(markup.Body, "<th scope=\"row\">&lt;SCRIPT&gt;ALERT(1)&lt;/SCRIPT&gt;</th>"));
  EXPECT_TRUE(Holds(markup.Body, "<th scope=\"row\">&quot;ONX=&#39;</th>"));
  // Both spellings are checked, because callsigns are raised to capitals before they are shown.
  EXPECT_FALSE(Holds(markup.Body, "<script") || Holds(markup.Body, "<SCRIPT"));
}

TEST_F(WebTest, TheServersMountPointIsEscapedInTheLinks) {
  // Built by hand, since Get() fixes the mount point to /qsl. The quote in this one would end the
  // href attribute if it were copied as it is.
  HttpRequest request;
  request.Method = "GET";
  request.ScriptName = "/q\"><script>";
  site.SettingsPath = dir.File("web.conf");
  const HttpResponse response = Respond(env, site, request, warnings);
  EXPECT_TRUE(Holds(response.Body, "href=\"/q&quot;&gt;&lt;script&gt;/style.css\""));
  EXPECT_FALSE(Holds(response.Body, "<script"));
}

TEST_F(WebTest, A503PageWhenTheDatabaseCannotBeRead) {
  // Asks for the page, the JSON and the CSV while the database is unusable. The callsign still
  // shows, because it comes from the configuration, which is still readable.
  auto unavailable = [&](const char* what) {
    const HttpResponse response = Get("/", "call=F6XYZ");
    EXPECT_EQ(response.Status, 503) << what;
    EXPECT_EQ(response.Header("Retry-After"), "60") << what;
    EXPECT_EQ(response.Header("Cache-Control"), "no-store") << what;
    EXPECT_TRUE(Holds(response.Body, "database cannot be read just now")) << what;
    EXPECT_TRUE(Holds(response.Body, "QSL bureau F6KQB")) << what;
    const HttpResponse json = Get("/", "call=F6XYZ&format=json");
    EXPECT_EQ(json.Status, 503) << what;
    EXPECT_TRUE(json.Body.starts_with("{\"error\":")) << what;
    EXPECT_EQ(Get("/waiting.csv").Status, 503) << what;
  };
  ASSERT_EQ(::unlink(dir.File("ORVANE.DAT").c_str()), 0);
  unavailable("missing");
  EXPECT_FALSE(dir.Exists("ORVANE.DAT"));  // never created
  // Opening a pipe for reading normally waits for a writer, and here there is none, so a plain
  // blocking open would hang the request.
  ASSERT_EQ(::mkfifo(dir.File("ORVANE.DAT").c_str(), 0600), 0);
  unavailable("a named pipe");
  ASSERT_EQ(::unlink(dir.File("ORVANE.DAT").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File("ORVANE.DAT").c_str(), 0700), 0);
  unavailable("a directory");
  EXPECT_EQ(Get("/style.css").Status, 200);  // needs no database
}

TEST_F(WebTest, AnEmptyDatabaseIsOneAndAnOversizedOneIsNoList) {
  dir.Write("ORVANE.DAT", "");
  // A file of zero bytes is a valid database without cards: status pages and lists stay ordinary,
  // and the CSV keeps its heading line.
  EXPECT_TRUE(Holds(Get("/", "call=F6XYZ").Body, "no cards held"));
  EXPECT_TRUE(Holds(Get("/waiting").Body, "No cards are waiting at the bureau."));
  EXPECT_EQ(Get("/waiting.csv").Body, "callsign,cards\r\n");
  // More than kastryn's table holds: still searched, never read whole.
  std::string big(static_cast<size_t>(kMostEntries + 1) * database::kEntrySize, ' ');
  // Blank entries up to one more than kMostEntries, the last replaced by a real one of the same
  // size. Finding it shows that the lookup reaches the end of the file.
  big.replace(big.size() - database::kEntrySize, database::kEntrySize, Entries({"ZZ9ZZ;4"}));
  dir.Write("ORVANE.DAT", big);
  EXPECT_TRUE(Holds(Get("/", "call=ZZ9ZZ").Body, "4 cards waiting"));
  // That stays so until the sysop mends the file: no "try again later",
  // no Retry-After, and the sysop is told once in the error log.
  for (const char* path : {"/waiting", "/waiting.csv", "/waiting"}) {
    const HttpResponse list = Get(path);
    EXPECT_EQ(list.Status, 500) << path;
    EXPECT_EQ(list.Header("Retry-After"), "") << path;
    EXPECT_EQ(list.Header("Cache-Control"), "no-store") << path;
    // Even the CSV address answers with an HTML page here, as there is no list to send.
    EXPECT_EQ(list.ContentType, "text/html; charset=utf-8") << path;
    EXPECT_TRUE(Holds(list.Body, "<h1>List unavailable</h1>\n<p class=\"error\">The bureau&#39;s database holds more "
                                 "than 32,500 callsigns")) << list.Body;
    EXPECT_TRUE(Holds(list.Body, "Looking up a callsign still works.")) << path;
    EXPECT_FALSE(Holds(list.Body, "try again")) << path;
  }
  EXPECT_EQ(warnings.str(), dir.File("ORVANE.DAT") + ": more than 32500 entries, more than kastryn's table holds: "
                                                     "the cards-waiting list is not shown\n");
  Settings("language = fr\n");
  EXPECT_TRUE(Holds(Get("/waiting").Body, "plus de 32\u202F500 indicatifs"));
}

}  // namespace
}  // namespace web
