/*
 * Cuts text into views of `sent`, which must outlive them.
 */
#include "printing/listing_text.h"

#include <string>

namespace printing {

std::vector<std::string_view> SplitListings(std::string_view sent) {
  std::vector<std::string_view> listings;
  const std::string boundary = "\f" + std::string(kListingStart);
  while (!sent.empty()) {
    const size_t at = sent.find(boundary);
    // The form feed stays with the listing it ends; as `end` is at least 1, each pass shortens
    // `sent`.
    const size_t end = at == std::string_view::npos ? sent.size() : at + 1;
    listings.push_back(sent.substr(0, end));
    sent.remove_prefix(end);
  }
  return listings;
}

}  // namespace printing
