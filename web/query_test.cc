/*
 * Checks ParseQuery and ListedCalls on literal input, with no request and no database. One table
 * holds queries that must parse, with the List and Json expected; another pairs each bad query
 * with the one error it must give. Two shorter tests cover the JSON flag of a bad query and the
 * words taken from a list.
 */
#include "web/query.h"

#include <gtest/gtest.h>

#include <string>

namespace web {
namespace {

TEST(ParseQuery, CallsignsAreNormalisedAsOnTheEqualsLine) {
  struct Case {
    std::string query;
    std::string list;
    bool json;
  };
  // The é arrives as C3 A9, becomes the byte 0x82 and keeps it: upper-casing does not turn it into
  // É.
  const Case cases[] = {
      {"", "", false},
      {"call=f6xyz", "F6XYZ", false},
      {"call=F6XYZ+g4abc", "F6XYZ G4ABC", false},
      {"call=F6XYZ&call=g4abc&format=json", "F6XYZ G4ABC", true},
      {"call=%20%20f6xyz%20%20&format=html", "F6XYZ", false},
      {"call=F5ABC%2FP", "F5ABC/P", false},
      {"call=", "", false},
      {"call", "", false},
      {"&&call=F6XYZ&", "F6XYZ", false},
      // Unknown parameters are no error, and change nothing.
      {"utm_source=x&call=F6XYZ&x=%3Cscript%3E", "F6XYZ", false},
      // A character of code page 437 is looked up as its byte, as kastryn
      // stores one typed.
      {"call=f%C3%A9", "F\x82", false},
      // Markup is a callsign like any other: looked up, and escaped where shown.
      {"call=%3Cb%3E", "<B>", false},
      // 80 characters are the most.
      {"call=" + std::string(80, 'A'), std::string(80, 'A'), false},
  };
  for (const Case& c : cases) {
    const Query query = ParseQuery(c.query);
    EXPECT_EQ(query.Error, QueryError::kNone) << c.query;
    EXPECT_EQ(query.List, c.list) << c.query;
    EXPECT_EQ(query.Json, c.json) << c.query;
  }
}

TEST(ParseQuery, BadInputSaysWhatWasWrong) {
  struct Case {
    std::string query;
    QueryError error;
  };
  // 81 letters are far below the limit on the whole query, so they reach the one on the list. In
  // the case after it, F6XYZ, the joining blank and 75 letters make 5 + 1 + 75 = 81 as well.
  const Case cases[] = {
      {std::string(kMostQueryBytes + 1, 'x'), QueryError::kTooLong},
      {"call=" + std::string(10000, 'A'), QueryError::kTooLong},
      {"call=" + std::string(81, 'A'), QueryError::kListTooLong},
      {"call=F6XYZ&call=" + std::string(75, 'A'), QueryError::kListTooLong},
      {"call=F6%", QueryError::kBadEscape},
      {"call=F6%4", QueryError::kBadEscape},
      {"call=F6%zz", QueryError::kBadEscape},
      {"x%G0=1", QueryError::kBadEscape},
      {"call=%C3", QueryError::kBadUtf8},
      {"call=%C0%AF", QueryError::kBadUtf8},          // an overlong "/"
      {"call=%ED%A0%80", QueryError::kBadUtf8},       // a surrogate
      {"call=%FF", QueryError::kBadUtf8},
      {"other=%80", QueryError::kBadUtf8},
      {"call=F6XYZ%00", QueryError::kBadCharacter},   // NUL
      {"call=F6XYZ%0D%0ASet-Cookie:%20x", QueryError::kBadCharacter},
      {"call=A%09B", QueryError::kBadCharacter},      // a tab
      {"x=%1B", QueryError::kBadCharacter},
      {"call=%E2%82%AC", QueryError::kBadCharacter},  // the euro sign: not in code page 437
      {"format=xml", QueryError::kBadFormat},
      {"format=JSON", QueryError::kBadFormat},
  };
  for (const Case& c : cases) {
    // The label is cut to 40 bytes, as some of these queries run to thousands.
    EXPECT_EQ(ParseQuery(c.query).Error, c.error) << c.query.substr(0, 40);
  }
}

TEST(ParseQuery, AJsonLookupIsKnownAsOneEvenWhenItsQueryIsBad) {
  // The bad escape ends the parsing before `format` is reached, and the second query is refused
  // for its length before it is parsed; both flags come from ParseQuery's first pass.
  EXPECT_TRUE(ParseQuery("call=%ZZ&format=json").Json);
  EXPECT_TRUE(ParseQuery("format=json&call=" + std::string(3000, 'A')).Json);
}

TEST(ListedCalls, EachOnceInOrderWithoutSlashWords) {
  const std::vector<std::string> expected = {"F6XYZ", "G4ABC", "F5ABC/P"};
  // The doubled blank yields no empty word, and the second F6XYZ no second entry.
  EXPECT_EQ(ListedCalls("F6XYZ G4ABC  F6XYZ /EX F5ABC/P /P"), expected);
  EXPECT_TRUE(ListedCalls("").empty());
  EXPECT_TRUE(ListedCalls("/AB /EX").empty());
}

}  // namespace
}  // namespace web
