/*
 * Escapes text for HTML, URLs, JSON and CSV, one function per place it lands. Each function reads
 * its input in order and returns a new string, with no state kept between calls, so their order
 * matters only where one output feeds another. MailtoUrl is put together from pieces that UrlPart
 * has encoded.
 */
#include "web/escape.h"

namespace web {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string Html(std::string_view text) {
  constexpr std::string_view kSpecial = "&<>\"'";
  std::string out;
  out.reserve(text.size() + 16);
  // Runs without a special character go in whole.
  for (size_t at = 0;;) {
    const size_t special = text.find_first_of(kSpecial, at);
    // With nothing special left, `special` is npos and substr cuts the huge count down to the rest
    // of the text. `at` never exceeds text.size(), so substr cannot throw.
    out.append(text.substr(at, special - at));
    if (special == std::string_view::npos) return out;
    switch (text[special]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Only the apostrophe gets here; a character added to kSpecial needs its own case.
      default: out += "&#39;"; break;
    }
    at = special + 1;
  }
}

std::string UrlPart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, a byte such as 0xC9 would be negative and index outside kHex;
    // unsigned, it gives 'C' and '9'.
    auto byte = static_cast<unsigned char>(c);
    if (Unreserved(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string MailtoUrl(std::string_view address, std::string_view body) {
  // The last '@' divides the address, so an earlier one stays in the local part and becomes %40.
  const size_t at = address.rfind('@');
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
  return "mailto:" + UrlPart(local) + "@" + UrlPart(domain) + "?body=" + UrlPart(body);
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace web
