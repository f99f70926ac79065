/*
 * Checks two Json helpers and json_text. plain_decimal writes a double in shortest round-trip
 * digits with no exponent. same_value compares two values with their number kinds counted, so
 * integer, float and big integer never match one another. json_text writes a value exactly as the
 * library's compact dump does.
 */
#include <gtest/gtest.h>

#include <limits>

#include "quorvel_core/json.hpp"
#include "quorvel_core/json_reader.hpp"

using namespace quorvel_core;

TEST(PlainDecimal, ShortestDigitsWithoutExponent) {
  // Shortest digits are padded with zeros rather than given an exponent: 2^64 as a double has the
  // digits 18446744073709552 and is written with three trailing zeros.
  const std::pair<double, const char*> cases[] = {
      {3.0, "3"},
      {1e-6, "0.000001"},
      {0.10000000000000009, "0.10000000000000009"},
      {-2.5e-7, "-0.00000025"},
      {123.456, "123.456"},
      {1e21, "1000000000000000000000"},
      {18446744073709551616.0, "18446744073709552000"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(plain_decimal(value), text);
  // The smallest subnormal has the single shortest digit 5, at the 324th decimal place.
  const std::string smallest = plain_decimal(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(smallest, "0." + std::string(323, '0') + "5");
  EXPECT_EQ(std::stod(plain_decimal(std::numeric_limits<double>::max())),
            std::numeric_limits<double>::max());
}

TEST(SameValue, NumberKindsDiffer) {
  const auto parse = [](const char* text) { return Json::parse(text); };
  // Key order in objects is ignored, but an integer and a float of equal value differ anywhere in
  // the tree, and −1 is not equal to 2^64 − 1.
  EXPECT_TRUE(same_value(parse("[1,{\"a\":-2,\"b\":[0.5]}]"), parse("[1,{\"b\":[0.5],\"a\":-2}]")));
  EXPECT_FALSE(same_value(parse("1"), parse("1.0")));
  EXPECT_FALSE(same_value(parse("[1]"), parse("[1.0]")));
  EXPECT_FALSE(same_value(parse("{\"a\":0}"), parse("{\"a\":0.0}")));
  EXPECT_FALSE(same_value(parse("{\"a\":0}"), parse("{\"b\":0}")));
  EXPECT_FALSE(same_value(parse("-1"), parse("18446744073709551615")));
  // An integer built as signed equals the same value parsed as unsigned.
  EXPECT_TRUE(same_value(Json(std::int64_t{7}), parse("7")));
  EXPECT_FALSE(same_value(parse("null"), parse("false")));
}

TEST(SameValue, BigIntegersAreEqualOnlyToThemselves) {
  const auto read = [](const std::string& text) { return read_json(text).value(); };
  const std::string two_64 = "18446744073709551616";
  const std::string nested = "[" + two_64 + ",{\"a\":-" + two_64 + "}]";
  EXPECT_TRUE(same_value(read(nested), read(nested)));
  EXPECT_FALSE(same_value(read(two_64), read("-" + two_64)));
  EXPECT_FALSE(same_value(read(two_64), read("18446744073709551617")));
  // This text reads as a float, so it differs in kind from the big integer however close the
  // value.
  EXPECT_FALSE(same_value(read(two_64), read("1.8446744073709552e19")));
  EXPECT_FALSE(same_value(read(two_64), read("18446744073709551615")));
  EXPECT_FALSE(same_value(read(two_64), read("\"" + two_64 + "\"")));
  EXPECT_EQ(text_form(read(two_64)), two_64);
}

TEST(JsonText, WritesWhatTheLibraryWritesForEveryOtherValue) {
  const Json value = Json::object(
      {{"k\"\\\n\x01", Json::array({2.0, -0.0, 1e300, 5e-324, -7, 18446744073709551615u, "\xFF\xFEx", "é\u2028"})},
       {"\xC3", Json::object({{"", Json::array()}, {"e", Json::object()}})},
       {"n", nullptr},
       {"t", true}});
  // The dump arguments mean compact output, non-ASCII bytes kept as they are and invalid UTF-8
  // replaced; json_text must match them for a tree without big integers.
  EXPECT_EQ(json_text(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
  // A lone 0xC3 is an incomplete UTF-8 sequence, so it becomes the replacement character U+FFFD.
  EXPECT_EQ(json_text(Json("\xC3")), "\"\xEF\xBF\xBD\"");
}
