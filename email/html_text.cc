#include "email/html_text.h"

#include <libxml/HTMLparser.h>

#include <climits>
#include <cstring>

namespace email {

namespace {

bool Named(const xmlNode* node, const char* const* names) {
  for (; *names; ++names) {
    if (xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(*names)) == 0) return true;
  }
  return false;
}

constexpr const char* kUnread[] = {"script", "style", "head", "title", nullptr};
constexpr const char* kBlocks[] = {"br", "p", "div", "tr", "li", "table", "h1", "h2", "h3", "h4", "h5", "h6",
                                   "blockquote", "pre", "hr", "ul", "ol", "dt", "dd", nullptr};

void AddTextOf(const xmlNode* node, std::string* text, int depth) {
  for (; node; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) *text += reinterpret_cast<const char*>(node->content);
    } else if (node->type == XML_ELEMENT_NODE && !Named(node, kUnread)) {
      const bool block = Named(node, kBlocks);
      if (block && !text->empty() && text->back() != '\n') *text += '\n';
      if (depth < 256) AddTextOf(node->children, text, depth + 1);
      if (block && !text->empty() && text->back() != '\n') *text += '\n';
    }
  }
}

}  // namespace

std::string TextOfHtml(std::string_view html) {
  if (html.empty() || html.size() > INT_MAX) return "";
  htmlDocPtr document =
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!document) return "";
  std::string text;
  AddTextOf(xmlDocGetRootElement(document), &text, 0);
  xmlFreeDoc(document);
  // A non-breaking space is a blank to the words of a request.
  std::string blanked;
  blanked.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\xc2\xa0") == 0) {
      blanked += ' ';
      ++i;
    } else {
      blanked += text[i];
    }
  }
  return blanked;
}

}  // namespace email
