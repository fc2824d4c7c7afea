// Where an answer to a private message goes: back the way the message came.
// A request forwarded from another board carries the routing lines of every
// board it passed ("R:261224/1933Z @:G4BBS.FRA.EU #:102 ..."), the first
// one the last relay's, the last one the origin's. An answer addressed only
// to the sender is routed by the board's White Pages, which name this board
// as the home of a station that once logged in here: it would then stay
// here. Addressed "@" the origin, it is forwarded there whatever they say.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace routing {

// The board keeps a route in 40 characters.
inline constexpr size_t kLongestRoute = 40;

// The "@:" field of a routing line, when it is an address the board takes:
// letters, digits and dots, no part empty, the first part a callsign of 1
// to 6 characters, at most kLongestRoute in all; as written. Empty for
// anything else.
std::string RouteOf(std::string_view routing_line);

// The route of a request as the board hands it over: a message line, a
// title, then the routing lines at the top of the body; RouteOf the last of
// them. Empty for a request without routing lines (a local one).
std::string RequestRoute(std::string_view request);

// The line that opens a private message: "SP TO @ ROUTE < FROM", or
// "SP TO < FROM" without a route.
std::string PrivateMessageLine(std::string_view to, std::string_view route, std::string_view from);

}  // namespace routing
