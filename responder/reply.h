// The reply message: one private message to the sender listing the cards
// waiting for every callsign asked about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class Env;
}

namespace spool {
struct MonthlyCounters;
struct ResponderConfig;
}  // namespace spool

namespace responder {

struct Request;

// Text after "ORVANE V1.2" and "ORVANE 1.1".
inline constexpr char kNotice[] = "QSL bureau request server";

// The count right-aligned in four characters; a count that needs more is
// "%" and its last three characters.
std::string FormatCount(int16_t count);

// The word, blanks up to the next multiple of 14 (at least one), the count
// field and " QSL", with its line end.
std::string CallsignLine(std::string_view word, int16_t count);

// The whole reply, "SP" line to "/EX", each line ended by CR LF. Looks every
// word up in the database and adds to Lookups and Cards. `first_count`,
// when given, receives the count of the first callsign line, the sender's
// own (0 when there is no such line). `unreadable`, when given, receives
// why the database could not be read, or nothing when it could: such a
// reply lists nothing but zeros and must not go out. `told`, when given,
// receives each callsign line's word and count, in order.
std::string ComposeReply(platform::Env& env, const spool::ResponderConfig& config, const Request& request,
                         spool::MonthlyCounters& counters, int16_t* first_count = nullptr,
                         std::string* unreadable = nullptr,
                         std::vector<std::pair<std::string, int16_t>>* told = nullptr);

}  // namespace responder
