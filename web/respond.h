// One request in, one response out: the method and the page are checked,
// the query parsed, the database opened once, and the page written, or
// answered 304 when the browser's copy is still the one it would get.
#pragma once

#include <iosfwd>

#include "platform/env.h"
#include "web/http.h"
#include "web/site.h"

namespace web {

// Every response carries these two.
inline constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

HttpResponse Respond(platform::Env& env, Site& site, const HttpRequest& request, std::ostream& warnings);

}  // namespace web
