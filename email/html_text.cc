/*
 * Turns HTML into plain text with line breaks around block elements. TextOfHtml has libxml2 parse
 * the bytes as UTF-8, AddTextOf gathers the text from the tree, and a last pass replaces
 * non-breaking spaces. An empty result can mean no text, no library or a failed parse.
 */
#include "email/html_text.h"

#include <dlfcn.h>
#include <libxml/HTMLparser.h>
#include <strings.h>

#include <climits>
#include <cstring>

namespace email {

namespace {

// The three calls of libxml2's that are made, from the library loaded on
// first use; none where it cannot be loaded.
struct Libxml {
  decltype(&htmlReadMemory) ReadMemory = nullptr;
  decltype(&xmlDocGetRootElement) RootElement = nullptr;
  decltype(&xmlFreeDoc) FreeDoc = nullptr;
};

const Libxml* LoadLibxml() {
  // The initialiser runs once, even with several threads, and its failure is kept too: a library
  // that did not load is not tried again. The handle stays open because the pointers lead into the
  // library.
  static const Libxml* const loaded = []() -> const Libxml* {
    void* library = ::dlopen("libxml2.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static Libxml calls;
    calls.ReadMemory = reinterpret_cast<decltype(&htmlReadMemory)>(::dlsym(library, "htmlReadMemory"));
    calls.RootElement = reinterpret_cast<decltype(&xmlDocGetRootElement)>(::dlsym(library, "xmlDocGetRootElement"));
    calls.FreeDoc = reinterpret_cast<decltype(&xmlFreeDoc)>(::dlsym(library, "xmlFreeDoc"));
    return calls.ReadMemory && calls.RootElement && calls.FreeDoc ? &calls : nullptr;
  }();
  return loaded;
}

bool Named(const xmlNode* node, const char* const* names) {
  for (; *names; ++names) {
    if (node->name && ::strcasecmp(reinterpret_cast<const char*>(node->name), *names) == 0) return true;
  }
  return false;
}

constexpr const char* kUnread[] = {"script", "style", "head", "title", nullptr};
constexpr const char* kBlocks[] = {"br", "p", "div", "tr", "li", "table", "h1", "h2", "h3", "h4", "h5", "h6",
                                   "blockquote", "pre", "hr", "ul", "ol", "dt", "dd", nullptr};

void AddTextOf(const xmlNode* node, std::string* text, int depth) {
  // Siblings are taken by the loop and children by recursion, so the depth grows with nesting
  // alone, not with the length of the document.
  for (; node; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) *text += reinterpret_cast<const char*>(node->content);
    } else if (node->type == XML_ELEMENT_NODE && !Named(node, kUnread)) {
      const bool block = Named(node, kBlocks);
      // A break is added only where none stands yet: "<p>a</p><p>b</p>" gives "a\nb\n", without a
      // blank line between or a break at the start.
      if (block && !text->empty() && text->back() != '\n') *text += '\n';
      // Bounds the stack used on deeply nested input; text below the limit is left out.
      if (depth < 256) AddTextOf(node->children, text, depth + 1);
      if (block && !text->empty() && text->back() != '\n') *text += '\n';
    }
  }
}

}  // namespace

std::string TextOfHtml(std::string_view html) {
  // The parser takes its length as an int, so a larger size would not survive the cast below.
  if (html.empty() || html.size() > INT_MAX) return "";
  const Libxml* libxml = LoadLibxml();
  if (!libxml) return "";
  htmlDocPtr document =
      libxml->ReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                         HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!document) return "";
  std::string text;
  AddTextOf(libxml->RootElement(document), &text, 0);
  libxml->FreeDoc(document);
  // A non-breaking space is a blank to the words of a request.
  std::string blanked;
  blanked.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The character is two bytes in UTF-8, so the extra step skips the second. At the last byte
    // compare sees one byte and cannot match.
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
