/*
 * Builds an error page as one string between PageStart and PageEnd, with the lookup form put in
 * only when list is not null.
 */
#include "web/escape.h"
#include "web/pages.h"

namespace web {

HttpResponse ErrorPage(const Page& page, int status, const char* title, const char* text, const std::string* list) {
  std::string body = PageStart(page, title);
  body += "<h1>";
  body += Html(title);
  body += "</h1>\n<p class=\"error\">";
  body += Html(text);
  body += "</p>\n";
  if (list) body += LookupForm(page, *list);
  body += PageEnd();
  return HtmlResponse(status, std::move(body));
}

}  // namespace web
