/*
 * Checks where SplitListings cuts by comparing its pieces with the texts that were joined.
 */
#include "printing/listing_text.h"

#include <gtest/gtest.h>

namespace printing {
namespace {

TEST(SplitListings, ANewListingBeginsAfterAFormFeedWithTheFirstHeader) {
  const std::string first = std::string(kListingStart) + "12-24-2026     page 1\r\n\r\n   1 - A;1\r\n\f";
  // Blanks follow this form feed instead of kListingStart, so both pages stay in one listing.
  const std::string pages = first.substr(0, first.size() - 1) + "\f" + std::string(60, ' ') + "page 2\r\n\r\n\f";
  const std::string second = std::string(kListingStart) + "12-24-2026     page 1\r\n\r\n\f";
  using Listings = std::vector<std::string_view>;
  // The views point into the joined temporary, which lives until the comparison is done.
  EXPECT_EQ(SplitListings(first + second), (Listings{first, second}));
  EXPECT_EQ(SplitListings(pages + second + first), (Listings{pages, second, first}));
  EXPECT_EQ(SplitListings(first), Listings{first});
  // Text that is no listing of kastryn's goes as it came.
  EXPECT_EQ(SplitListings("hello\r\n"), Listings{"hello\r\n"});
  EXPECT_EQ(SplitListings(""), Listings{});
}

}  // namespace
}  // namespace printing
