/*
 * Checks the escaping functions against exact expected strings. One table runs each input through
 * Html, UrlPart, JsonString and CsvField, so a row shows how the same text differs from place to
 * place. MailtoUrl takes two arguments and has a test of its own.
 */
#include "web/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace web {
namespace {

using namespace std::string_literals;

// What outside text may try at each place it lands.
TEST(Escape, NastyInputsComeOutInert) {
  // One input and what each of the four functions must make of it; the fields are filled by
  // position, so their order matters to every row.
  struct Case {
    std::string input;
    std::string html;
    std::string url;
    std::string json;
    std::string csv;
  };
  // Rows with a NUL byte need the s suffix: built from a plain literal, the string would end at
  // the NUL and hold only "a". The row that already contains "&amp;" shows that Html escapes its
  // '&' again rather than recognising a reference.
  const Case cases[] = {
      {"F6XYZ", "F6XYZ", "F6XYZ", "\"F6XYZ\"", "F6XYZ"},
      {"", "", "", "\"\"", ""},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;", "%3Cscript%3Ealert%281%29%3C%2Fscript%3E",
       "\"\\u003Cscript\\u003Ealert(1)\\u003C/script\\u003E\"", "<script>alert(1)</script>"},
      {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x", "%22%20onmouseover%3D%22x", "\"\\\" onmouseover=\\\"x\"",
       "\"\"\" onmouseover=\"\"x\""},
      {"' autofocus '", "&#39; autofocus &#39;", "%27%20autofocus%20%27", "\"' autofocus '\"", "' autofocus '"},
      {"&amp;&#0;", "&amp;amp;&amp;#0;", "%26amp%3B%26%230%3B", "\"\\u0026amp;\\u0026#0;\"", "&amp;&#0;"},
      {"a\0b\r\nc\x7f"s, "a\0b\r\nc\x7f"s, "a%00b%0D%0Ac%7F", "\"a\\u0000b\\u000D\\u000Ac\\u007F\"",
       "\"a\0b\r\nc\x7f\""s},
      {"back\\slash", "back\\slash", "back%5Cslash", "\"back\\\\slash\"", "back\\slash"},
      {"a,b", "a,b", "a%2Cb", "\"a,b\"", "\"a,b\""},
      {"\u00C9t\u00E9 ~-._", "\u00C9t\u00E9 ~-._", "%C3%89t%C3%A9%20~-._", "\"\u00C9t\u00E9 ~-._\"", "\u00C9t\u00E9 ~-._"},
      {"</style><svg onload=x>", "&lt;/style&gt;&lt;svg onload=x&gt;", "%3C%2Fstyle%3E%3Csvg%20onload%3Dx%3E",
       "\"\\u003C/style\\u003E\\u003Csvg onload=x\\u003E\"", "</style><svg onload=x>"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every failing row, and the streamed
  // input tells which row it was.
  for (const Case& c : cases) {
    EXPECT_EQ(Html(c.input), c.html) << c.input;
    EXPECT_EQ(UrlPart(c.input), c.url) << c.input;
    EXPECT_EQ(JsonString(c.input), c.json) << c.input;
    EXPECT_EQ(CsvField(c.input), c.csv) << c.input;
  }
}

// Only the '@' between local part and domain and the "?body=" stay literal; an '@' inside the body
// comes out as %40, and its line end as %0D%0A.
TEST(Escape, AMailtoUrlCarriesOneAddressAndTheBodyAlone) {
  EXPECT_EQ(MailtoUrl("qsl@f6kqb.example.org", "= F6XYZ G4ABC"), "mailto:qsl@f6kqb.example.org?body=%3D%20F6XYZ%20G4ABC");
  // What could end the address or the body, or add a header, is encoded.
  EXPECT_EQ(MailtoUrl("qsl+x?cc=a&b@example.org", "= A&cc=victim@example.com\r\nBcc: x#y"),
            "mailto:qsl%2Bx%3Fcc%3Da%26b@example.org?body=%3D%20A%26cc%3Dvictim%40example.com%0D%0ABcc%3A%20x%23y");
}

}  // namespace
}  // namespace web
