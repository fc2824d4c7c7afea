// orvane-web's parsing of a request and its writing of the pages. Parts of
// the input: method, PATH_INFO, QUERY_STRING, If-None-Match, more lines of
// web.conf, ORVANE.DAT. Whatever they hold, the response is one of the
// statuses the program gives, its headers hold nothing of the request, its
// HTML holds only the program's own elements and attributes, with every
// value quoted and closed, its JSON no raw markup or control byte, its text
// is UTF-8, and nothing is written.
#include <sstream>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_station.h"
#include "web/http.h"
#include "web/respond.h"

namespace {

// Names are matched exactly, case included, so an element new to the pages must be added here or
// the check fails. "!DOCTYPE" is listed because CheckHtml reads the doctype as a tag like the
// others; a markup comment would give the name "!--", which is not here.
constexpr std::string_view kElements[] = {
    "!DOCTYPE", "html", "head", "meta", "title", "link", "body", "header", "p", "time", "nav", "a", "main",
    "h1", "h2", "h3", "form", "label", "div", "input", "button", "section", "table", "thead", "tbody", "tr",
    "th", "td", "ul", "li", "span", "figure", "figcaption", "caption", "br", "svg", "g", "text", "line", "rect",
    "defs", "pattern", "path"};
// "html" stands here for the doctype, where it comes after the name just as an attribute without a
// value does.
constexpr std::string_view kAttributes[] = {
    "html", "lang", "charset", "name", "content", "rel", "href", "class", "datetime", "action", "method", "for",
    "id", "type", "value", "maxlength", "autocapitalize", "autocomplete", "spellcheck", "aria-describedby",
    "required", "aria-live", "scope", "aria-label", "colspan", "xmlns", "viewBox", "role", "aria-labelledby", "x",
    "y", "aria-current", "x1", "x2", "y1", "y2", "text-anchor", "stroke", "stroke-dasharray", "stroke-width", "width",
    "height", "fill", "d", "patternUnits"};

// N is deduced from the array, so either list can grow without a count to keep in step. An empty
// name matches nothing, which is how "<" followed by a space fails.
template <size_t N>
bool Known(std::string_view name, const std::string_view (&names)[N]) {
  for (std::string_view known : names) {
    if (name == known) return true;
  }
  return false;
}

// Digits serve h1 and x1, "-" serves aria-label and "!" serves !DOCTYPE. Other characters end the
// name: "xlink:href" would be read as "xlink" and refused.
bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '!';
}

// Every tag is one of ours with our attributes, each value in double
// quotes; text between tags holds no "<" or ">" of its own.
void CheckHtml(std::string_view body) {
  // Between rounds, `at` stands just past the last closed tag, so the search below starts in text
  // and not inside a tag.
  size_t at = 0;
  while (at < body.size()) {
    const size_t open = body.find_first_of("<>", at);
    if (open == std::string_view::npos) break;
    fuzz::Check(body[open] == '<', "no > outside a tag");
    size_t k = open + 1;
    // A closing tag takes the same path as an opening one, so its name must be known too.
    if (k < body.size() && body[k] == '/') ++k;
    const size_t name_start = k;
    while (k < body.size() && IsNameCharacter(body[k])) ++k;
    fuzz::Check(Known(body.substr(name_start, k - name_start), kElements), "only the program's own elements");
    for (;;) {
      fuzz::Check(k < body.size(), "every tag is closed");
      if (body[k] == '>') break;
      if (body[k] == ' ') {
        ++k;
        continue;
      }
      // Only the slash of "/>" is stepped over; the next round sees ">" and leaves the loop. A
      // slash elsewhere falls through and fails as an attribute without a name.
      if (body[k] == '/' && k + 1 < body.size() && body[k + 1] == '>') {
        ++k;
        continue;
      }
      const size_t attribute = k;
      while (k < body.size() && IsNameCharacter(body[k])) ++k;
      // This catches a quote that got into a value unescaped: in class="a"" the value ends at the
      // second quote, and the third cannot begin a name.
      fuzz::Check(k > attribute, "an attribute has a name");
      const std::string_view name = body.substr(attribute, k - attribute);
      fuzz::Check(name == "html" || Known(name, kAttributes), "only the program's own attributes");
      // An attribute with no "=" is complete as it stands, like "required".
      if (k < body.size() && body[k] == '=') {
        fuzz::Check(k + 1 < body.size() && body[k + 1] == '"', "every value is quoted");
        // With k on the "=", the value begins at k + 2. For id="n" the closing quote is at k + 3,
        // which gives a length of 1.
        const size_t close = body.find('"', k + 2);
        fuzz::Check(close != std::string_view::npos, "every value is closed");
        const std::string_view value = body.substr(k + 2, close - k - 2);
        fuzz::Check(value.find_first_of("<>") == std::string_view::npos, "no markup inside a value");
        k = close + 1;
      }
    }
    at = k + 1;
  }
}

// Every header the program writes, with the one form its value can take:
// none holds anything of the request.
bool FixedHeader(const std::string& name, const std::string& value) {
  if (name == "ETag") {
    // Two quotes around 16 lowercase hex digits make 18 characters. The search starts after the
    // opening quote, so a result of 17 means that positions 1 to 16 are all digits and the closing
    // quote is the first other character.
    return value.size() == 18 && value.front() == '"' && value.back() == '"' &&
           value.find_first_not_of("0123456789abcdef", 1) == 17;
  }
  if (name == "Last-Modified") return web::ParseHttpDate(value).has_value();
  if (name == "Cache-Control") return value == "no-cache" || value == "no-store" || value == "public, max-age=86400";
  if (name == "Allow") return value == "GET, HEAD";
  if (name == "Retry-After") return value == "60";
  if (name == "Content-Security-Policy") return value == web::kContentSecurityPolicy;
  // A name not handled above ends here and fails, so a header new to the program needs its own
  // line.
  return name == "X-Content-Type-Options" && value == "nosniff";
}

bool IsUtf8(std::string_view text) {
  for (size_t k = 0; k < text.size();) {
    const auto first = static_cast<unsigned char>(text[k]);
    // The first byte gives the length of the sequence. 0 marks bytes that cannot begin one: 0x80
    // to 0xBF only continue a sequence, 0xC0 and 0xC1 would encode ASCII in two bytes, and those
    // from 0xF5 up lie beyond Unicode's range.
    const size_t length = first < 0x80 ? 1 : first >= 0xC2 && first <= 0xDF ? 2 : first >= 0xE0 && first <= 0xEF ? 3
                                                 : first >= 0xF0 && first <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text is refused before the loop below reads past it.
    if (length == 0 || k + length > text.size()) return false;
    for (size_t j = 1; j < length; ++j) {
      // Continuation bytes have 10 as their top bits: in C3 A9, A9 & C0 gives 80.
      if ((static_cast<unsigned char>(text[k + j]) & 0xC0) != 0x80) return false;
    }
    k += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  fuzz::FuzzStation& station = fuzz::Station();
  station.Clear();
  const std::string database = fuzz::Part(input, 5);
  station.dir.Write("ORVANE.DAT", database);
  station.dir.Write("ORVANE.CNF", "F6KQB\nORVANE.DAT\n");
  station.dir.Write("QSL1226.RPT", "QSL 12\r\nRequests: 3\r\nLookups: 5\r\nCards: 2\r\n");
  // The input's lines come after the three fixed ones and start on a line of their own, so they
  // can add settings or repeat a key but not alter the text before them.
  const std::string settings = "database = " + station.dir.File("ORVANE.DAT") +
                               "\nconfiguration = " + station.dir.File("ORVANE.CNF") +
                               "\nreports = " + station.dir.path() + "\n" + fuzz::Part(input, 4);
  station.dir.Write("web.conf", settings);
  // Taken after the last write and before Respond, so that the comparison at the end sees only
  // what the program did.
  const auto files = station.dir.List();

  web::HttpRequest request;
  request.Method = fuzz::Part(input, 0);
  request.ScriptName = "/qsl";
  request.PathInfo = fuzz::Part(input, 1);
  request.QueryString = fuzz::Part(input, 2);
  request.IfNoneMatch = fuzz::Part(input, 3);
  web::Site site;
  site.SettingsPath = station.dir.File("web.conf");
  std::ostringstream warnings;
  const web::HttpResponse response = web::Respond(station.env, site, request, warnings);

  const int status = response.Status;
  fuzz::Check(status == 200 || status == 304 || status == 400 || status == 404 || status == 405 || status == 503,
              "one of the program's statuses");
  for (const auto& [name, value] : response.Headers) fuzz::Check(FixedHeader(name, value), "only the program's own headers");
  // The loop above would accept a response with no headers at all; this requires the policy
  // whatever the status.
  fuzz::Check(response.Header("Content-Security-Policy") == web::kContentSecurityPolicy, "the policy on every page");
  fuzz::Check(IsUtf8(response.Body), "the body is UTF-8");
  if (response.ContentType.starts_with("text/html")) CheckHtml(response.Body);
  if (response.ContentType.starts_with("application/json")) {
    fuzz::Check(response.Body.starts_with("{\"") && response.Body.ends_with("}\n"), "one JSON object");
    // The final newline is left out because it is itself a control byte. The check before has
    // shown that the body is not empty.
    for (char c : response.Body.substr(0, response.Body.size() - 1)) {
      // Without the cast, bytes of UTF-8 from 0x80 up would be negative where char is signed, and
      // would count as control bytes.
      fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != '<' && c != '>' && c != '&', "JSON holds no raw markup");
    }
  }
  const std::string bytes = web::ResponseBytes(response, request.Method == "HEAD");
  fuzz::Check(bytes.starts_with("Status: " + std::to_string(status) + " "), "the status line first");
  // The listing shows files that were added or removed, the second comparison a change inside the
  // database.
  fuzz::Check(station.dir.List() == files && station.dir.Read("ORVANE.DAT") == database, "nothing is written");
  return 0;
}
