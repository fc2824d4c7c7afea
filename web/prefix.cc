/*
 * Returns a view into the callsign passed in, not a copy, so that text must outlive the result.
 */
#include "web/prefix.h"

namespace web {

std::string_view CallPrefix(std::string_view callsign) {
  for (size_t k = 1; k < callsign.size(); ++k) {
    if (callsign[k] == '/') break;
    if (callsign[k] >= '0' && callsign[k] <= '9') return callsign.substr(0, k + 1);
  }
  return callsign.substr(0, callsign.find('/', 1));
}

}  // namespace web
