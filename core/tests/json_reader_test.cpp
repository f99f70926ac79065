#include <gtest/gtest.h>

#include <string>

#include "quorvel_core/json_reader.hpp"

using namespace quorvel_core;

namespace {

const std::string too_deep = "values nested deeper than 1000 levels";

std::string arrays(std::size_t depth, std::string_view inside = "") {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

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
    EXPECT_EQ(json_nesting_error(c.text).has_value(), !c.read);
    if (c.read) {
      ASSERT_TRUE(value.has_value()) << value.error();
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
  const std::string texts[] = {
      "[1, {\"a\": [2.5, null]}, \"x\"]", " 7 ", "", "1 2", "[1,]", "debug\n[]", "[\"open",
      R"(["\q"])", "[1e999]", "\"\xFF\"", arrays(1000), arrays(1001), "[" + std::string(5000, '1') + "x]"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const auto value = read_json(text);
    const auto error = json_error(text);
    ASSERT_EQ(error.has_value(), !value.has_value());
    if (error) {
      EXPECT_EQ(*error, value.error());
    }
  }
}

TEST(ArrayElementTexts, EachElementReadsAsItself) {
  const std::string array = R"( [ 1 , "a,]\"[" ,{"k":[1,{"j":"}"}]}, [] ,[[2]],"\\"] )";
  const Json whole = read_json(array).value();
  const auto elements = array_element_texts(array, 100);
  ASSERT_EQ(elements.size(), whole.size());
  for (std::size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(read_json(elements[i]).value(), whole[i]) << i;
  EXPECT_EQ(array_element_texts(array, 2).size(), 2u);
  EXPECT_TRUE(array_element_texts("[]", 5).empty());
  EXPECT_TRUE(array_element_texts(" [ \n ] ", 5).empty());
}

}  // namespace
