/*
 * Pins down which key literals and integer spellings are accepted, since loosening either parser
 * would let one value travel in several forms.
 */
#include "crsqlite/sql_values.hpp"

#include <gtest/gtest.h>

namespace crsqlite {
namespace {

TEST(KeyLiteral, AcceptsExactlyWhatQuoteProduces) {
  EXPECT_EQ(std::get<std::string>(*parse_key_literal("'01HXYZ'")), "01HXYZ");
  EXPECT_EQ(std::get<std::string>(*parse_key_literal("'it''s'")), "it's");
  EXPECT_EQ(std::get<std::string>(*parse_key_literal("''")), "");
  EXPECT_EQ(std::get<std::int64_t>(*parse_key_literal("-42")), -42);
  EXPECT_EQ(std::get<Blob>(*parse_key_literal("X'00fF'")).bytes, (std::vector<std::uint8_t>{0x00, 0xff}));

  // Covers missing or undoubled quotes, odd or invalid hex, other number forms, overflow and
  // surrounding spaces. The entry ending in -- fails because its last character is not a quote.
  const char* refused[] = {"",    "01HXYZ", "'open", "'a'b'", "'a'' OR 1=1 --",       "X'0'", "X'zz'",
                           "012", "+1",     "1.5",   "NULL",  "99999999999999999999", "'a' ", " 'a'"};
  for (const char* literal : refused) EXPECT_FALSE(parse_key_literal(literal).has_value()) << literal;
}

TEST(CanonicalInteger, OnlyTheOneTextForm) {
  // Includes both ends of the int64 range; the list below has the first value past the upper end.
  for (const char* text : {"0", "7", "-7", "9223372036854775807", "-9223372036854775808"}) {
    EXPECT_TRUE(is_canonical_integer(text)) << text;
  }
  for (const char* text : {"", "-0", "007", "+7", "7 ", "7.0", "1e3", "9223372036854775808", "abc"}) {
    EXPECT_FALSE(is_canonical_integer(text)) << text;
  }
}

}  // namespace
}  // namespace crsqlite
