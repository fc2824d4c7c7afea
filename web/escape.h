// Every escaping of the web pages, in one place: no page writes a text it
// did not make itself other than through these.
#pragma once

#include <string>
#include <string_view>

namespace web {

// UTF-8 text for HTML, between tags or in an attribute value written in
// double quotes: & < > " ' become character references.
std::string Html(std::string_view text);

// A query value or a path piece in a URL: every byte but letters, digits
// and - . _ ~ percent-encoded.
std::string UrlPart(std::string_view text);

// A mailto: URL (RFC 6068) for `address` with `body` filled in: the
// address's local part and domain, and the body, percent-encoded, so that
// neither can add a header or another recipient. Written into an
// attribute, it goes through Html too.
std::string MailtoUrl(std::string_view address, std::string_view body);

// A JSON string, quotes included: " and \ escaped, control characters and
// < > & as \u00XX, so that the text is inert wherever it is pasted.
std::string JsonString(std::string_view text);

// A CSV field (RFC 4180): quoted, with its quotes doubled, when it holds a
// comma, a quote or a line end.
std::string CsvField(std::string_view text);

}  // namespace web
