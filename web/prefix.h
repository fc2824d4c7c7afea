// The prefix a station looks for in a list of callsigns: the characters up
// to the first digit after the first one ("F6" of F6XYZ, "DL1" of DL1ABC,
// "4X6" of 4X6TT, "EA8" of EA8/F6XYZ); a callsign without such a digit is
// its own prefix, up to any "/".
#pragma once

#include <string>
#include <string_view>

namespace web {

std::string_view CallPrefix(std::string_view callsign);

}  // namespace web
