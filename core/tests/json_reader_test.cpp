/*
 * Checks read_json, which turns JSON text into a Json value, and its helpers json_error,
 * json_nesting_error and array_element_texts, which must agree with it. The tests fix the nesting
 * bound of 1000 open arrays and objects, strict one-value input, integers of any length kept digit
 * for digit, and error texts whose columns and quotes match the text as given. They also check
 * failure when memory runs out. Budgets from failing_allocations make an allocation fail at any
 * chosen point.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "failing_allocations.hpp"
#include "quorvel_core/big_integer.hpp"
#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/json_release.hpp"

using namespace quorvel_core;
using test_support::allocation_budget;
using test_support::allocations_during;

namespace {

// The error text carried by every refusal for depth.
const std::string too_deep = "values nested deeper than 1000 levels";

// Past the largest double (about 1.8e308), which the parser alone refuses.
const std::string ten_400 = "1" + std::string(400, '0');

// depth openers, then inside, then depth closers: arrays(2, "1") is [[1]].
std::string arrays(std::size_t depth, std::string_view inside = "") {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

// depth nested objects, each under the key k, around null: objects(2) is {"k":{"k":null}}.
std::string objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"k":)";
  text += "null";
  return text + std::string(depth, '}');
}

TEST(ReadJson, NestingBoundCountsOnlyOpenStructure) {
  struct Case {
    const char* why;
    std::string text;
    bool read;
  };
  // Depth counts only brackets open at the same time and outside strings. 500 arrays around 501
  // objects make 1001, while two siblings of 999 inside one array each reach just 1000. Ten
  // closers with nothing open leave the 1001 arrays after them still too deep.
  const Case cases[] = {
      {"arrays at the bound", arrays(1000), true},
      {"arrays past it", arrays(1001), false},
      {"objects at the bound", objects(1000), true},
      {"objects past it", objects(1001), false},
      {"arrays and objects together", arrays(500, objects(501)), false},
      {"siblings each at the bound", "[" + arrays(999) + "," + arrays(999) + "]", true},
      {"brackets inside a string", R"(")" + std::string(5000, '[') + std::string(5000, '{') + R"(")", true},
      {"an escaped quote keeps the string open", R"(["\")" + std::string(1001, '[') + R"("])", true},
      {"an escaped backslash closes it", R"(["\\",)" + arrays(1000) + "]", false},
      {"stray closers do not buy depth", std::string(10, ']') + arrays(1001), false},
      {"the depth a child can print", arrays(200000, "1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto value = read_json(c.text);
    // The nesting check alone gives the same verdict as the full read.
    EXPECT_EQ(json_nesting_error(c.text).has_value(), !c.read);
    if (c.read) {
      ASSERT_TRUE(value.has_value()) << value.error();
      // A text that reads gives the same value as the library's own parse.
      EXPECT_EQ(value->dump(), Json::parse(c.text).dump());
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error(), too_deep);
    }
  }
}

TEST(ReadJson, StrictOneValue) {
  EXPECT_EQ(read_json(" \n{\"b\":[1,2.0],\"a\":null}\t").value(), Json::parse(R"({"a":null,"b":[1,2.0]})"));
  for (const char* text : {"", "1 2", "NaN", "[1,]", "{\"a\" 1}", "debug\n{}", "'x'"}) {
    const auto value = read_json(text);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_TRUE(value.error().starts_with("[json.exception.parse_error.101] parse error at line 1")) << value.error();
  }
}

TEST(JsonError, SameVerdictAndTextAsReadJsonWithoutBuilding) {
  // Valid and invalid texts side by side. Among them, ten_400 is followed by a trailing comma, a
  // fraction or an exponent, given a leading zero, or set beside a string of the same digits.
  const std::string texts[] = {
      "[1, {\"a\": [2.5, null]}, \"x\"]", " 7 ", "", "1 2", "[1,]", "debug\n[]", "[\"open",
      R"(["\q"])", "[1e999]", "\"\xFF\"", arrays(1000), arrays(1001), "[" + std::string(5000, '1') + "x]",
      "[" + ten_400 + "]", "[" + ten_400 + ",]", "[" + ten_400 + ".5]", "[-" + ten_400 + "e1]", "[0" + ten_400 + "]",
      "[\"" + ten_400 + "\"," + ten_400 + "]"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const auto value = read_json(text);
    const auto error = json_error(text);
    // For each text, json_error reports an error exactly when read_json does, in the same words.
    ASSERT_EQ(error.has_value(), !value.has_value());
    if (error) {
      EXPECT_EQ(*error, value.error());
    }
  }
}

TEST(ArrayElementTexts, EachElementReadsAsItself) {
  // Strings holding commas, brackets, braces and escaped quotes must not split an element, and the
  // string "\\" must end at its closing quote.
  const std::string array = R"( [ 1 , "a,]\"[" ,{"k":[1,{"j":"}"}]}, [] ,[[2]],"\\"] )";
  const Json whole = read_json(array).value();
  const auto elements = array_element_texts(array, 100);
  ASSERT_EQ(elements.size(), whole.size());
  for (std::size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(read_json(elements[i]).value(), whole[i]) << i;
  // The second argument caps how many element texts come back: 2 of the 6 here.
  EXPECT_EQ(array_element_texts(array, 2).size(), 2u);
  EXPECT_TRUE(array_element_texts("[]", 5).empty());
  EXPECT_TRUE(array_element_texts(" [ \n ] ", 5).empty());
}

TEST(ReadJson, IntegersOfAnySizeKeepTheirDigits) {
  struct Case {
    std::string text;
    bool big;  // past both 64-bit kinds
  };
  // The boundaries are 2^64 − 1, the largest unsigned, and −2^63, the smallest signed; one past
  // either is big. A longer integer is big even when a double could hold it, as with 1 and 307
  // zeros. 1e400 has an exponent, so it is not an integer and is refused.
  const Case cases[] = {
      {"18446744073709551615", false},
      {"18446744073709551616", true},
      {"-9223372036854775808", false},
      {"-9223372036854775809", true},
      {"30414093201713378043612608166064768844377641568960512000000000000", true},
      {"1" + std::string(307, '0'), true},  // within the doubles
      {"9" + std::string(308, '9'), true},  // past them
      {"-" + ten_400, true},
      {std::string(5000, '7'), true},
      {"1e400", false},  // not an integer: refused, as ever
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto value = read_json(c.text);
    if (c.text == "1e400") {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error(), "[json.exception.out_of_range.406] number overflow parsing '1e400'");
      continue;
    }
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(is_big_integer(*value), c.big);
    EXPECT_EQ(json_text(*value), c.text);
    // Among other values, in arrays and objects, each in its place.
    const std::string nested = R"({"b":[1,)" + c.text + R"(,"x",)" + c.text + R"(,2.5],"a":)" + c.text + "}";
    const std::string written = R"({"a":)" + c.text + R"(,"b":[1,)" + c.text + R"(,"x",)" + c.text + ",2.5]}";
    EXPECT_EQ(json_text(read_json(nested).value()), written);
  }
  // An error's position and quote are the text's own.
  const std::string error_at = "[json.exception.parse_error.101] parse error at line 1, column ";
  // Columns count the text's own characters: [ is 1, the 401 digits take 2 to 402, the space is
  // 403 and x is 404. With a tab before the space, x moves to 405 and the tab is quoted as
  // <U+0009>. The second ] at 404 comes after the array has closed at 403.
  const std::pair<std::string, std::string> errors[] = {
      {" x]", error_at + "404: syntax error while parsing array - invalid literal; last read: '" + ten_400 +
                  " x'; expected ']'"},
      {"\t x]", error_at + "405: syntax error while parsing array - invalid literal; last read: '" + ten_400 +
                    "<U+0009> x'; expected ']'"},
      {"]]", error_at + "404: syntax error while parsing value - unexpected ']'; expected end of input"},
  };
  for (const auto& [after, expected] : errors) {
    EXPECT_EQ(read_json("[" + ten_400 + after).error(), expected);
    EXPECT_EQ(json_error("[" + ten_400 + after), expected);
  }
}

TEST(ReadJson, ErrorsPlaceAndQuoteTheTextAsItCame) {
  // Whatever the parser is given in place of a long integer or a NUL, an
  // error reads as if it had been given the text itself.
  const std::string error_at = "[json.exception.parse_error.101] parse error at line 1, column ";
  const std::string digits_300 = "2" + std::string(299, '0'), digits_400 = "3" + std::string(399, '0');
  struct Row {
    const char* why;
    std::string text;
    std::string error;
  };
  const Row rows[] = {
      {"a stray number within the doubles", "[1] " + digits_300,
       error_at + "304: syntax error while parsing value - unexpected number literal; expected end of input"},
      {"a stray number past them, at its own column", "[1] " + digits_400,
       error_at + "404: syntax error while parsing value - unexpected number literal; expected end of input"},
      {"a stray negative one", "[1]\n-" + digits_400,
       "[json.exception.parse_error.101] parse error at line 2, column 401: syntax error while parsing value - "
       "unexpected number literal; expected end of input"},
      {"the text ends in a literal after one", "[" + digits_400 + " tru",
       error_at + "406: syntax error while parsing array - invalid literal; last read: '" + digits_400 +
           " tru'; expected ']'"},
      {"the text ends after one", "[" + digits_400,
       error_at + "402: syntax error while parsing array - unexpected end of input; expected ']'"},
      {"a NUL after the value", std::string("5\0 junk", 7),
       error_at + "2: syntax error while parsing value - invalid literal; last read: '5<U+0000>'; expected end of input"},
      {"a NUL in place of a value", std::string("[1,\0]", 5),
       error_at + "4: syntax error while parsing value - invalid literal; last read: '1,<U+0000>'"},
      {"a NUL after a long integer", "[" + digits_400 + std::string("\0]", 2),
       error_at + "402: syntax error while parsing array - invalid literal; last read: '" + digits_400 +
           "<U+0000>'; expected ']'"},
      {"a NUL inside a string, as the parser has it", std::string("[\"a\0\"]", 6),
       error_at + "4: syntax error while parsing value - invalid string: control character U+0000 (NUL) must be "
                  "escaped to \\u0000; last read: '\"a<U+0000>'"},
      {"a byte-order mark first", "\xEF\xBB\xBF{\"ok\":true}",
       "parse error at line 1, column 1: a byte-order mark (U+FEFF) before the value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(read_json(row.text).error(), row.error);
    EXPECT_EQ(json_error(row.text), row.error);
  }
  // A string may hold an escaped NUL and a byte-order mark.
  EXPECT_EQ(read_json("[\"\\u0000\xEF\xBB\xBF\"]").value(), Json::array({std::string("\0\xEF\xBB\xBF", 4)}));
}

TEST(ReadJson, RunningOutOfMemoryAnywhereFailsCleanly) {
  // The library's own builder would destroy the half-built value, which
  // allocates inside a noexcept destructor and ends the process.
  const std::string text =
      R"({"a":[1,[2,{"k":"text"}],)" + ten_400 + R"(],"b":{"c":[18446744073709551616,2.5]},"a":0})";
  // needed is the number of allocations one complete read makes; each budget below it makes one of
  // them fail.
  const std::size_t needed = allocations_during([&] {
    auto value = read_json(text);
    release(*value);  // so that only the read counts
  });
  // Every budget from 0 to needed − 1 must end in a thrown bad_alloc.
  for (std::size_t budget = 0; budget < needed; ++budget) {
    allocation_budget = budget;
    EXPECT_THROW(read_json(text), std::bad_alloc) << budget;
    allocation_budget.reset();
  }
  // After the failures a read still succeeds, and the duplicate key a keeps its later value, 0.
  EXPECT_EQ(json_text(read_json(text).value()), R"({"a":0,"b":{"c":[18446744073709551616,2.5]}})");
}

TEST(ArrayElementTexts, BigIntegersReadAsInTheWholeArray) {
  // Three element texts hold integers past 64 bits: one alone, one negative and one inside a
  // nested array. Each must read as the same big integer as its place in the whole array.
  const std::string array = "[" + ten_400 + ",-18446744073709551616,[" + ten_400 + "],0]";
  const Json whole = read_json(array).value();
  const auto elements = array_element_texts(array, 100);
  ASSERT_EQ(elements.size(), 4u);
  for (std::size_t i = 0; i < elements.size(); ++i) EXPECT_TRUE(same_value(read_json(elements[i]).value(), whole[i]));
}

}  // namespace
