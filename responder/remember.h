// What the responder remembers of an answered request in NOTICES.DAT, for
// the daily notices.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "responder/request.h"

namespace responder {

// The words of a request's list that stop and restart the notices.
inline constexpr char kNoticesOffWord[] = "NOTICES-OFF";
inline constexpr char kNoticesOnWord[] = "NOTICES-ON";

// Records an answered request: its sender (upper-cased; left out unless it
// is a station callsign) with `told`, the count its reply gave for the
// sender's own callsign, today's date and the last NOTICES-OFF or
// NOTICES-ON word of its list. Returns what kept it from being remembered
// when NOTICES.DAT could not be read (it is then left alone), else
// nothing; a failed rewrite is silent: the reply has gone out all the same.
std::string RememberRequest(platform::Env& env, const Request& request, int16_t told);

}  // namespace responder
