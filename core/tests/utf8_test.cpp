/*
 * Checks the UTF-8 text helpers: lossy decoding with U+FFFD for rejected bytes, the validity check
 * agreeing with that decoding, trimming and splitting on Unicode white space, path display and the
 * escaping of control characters in shown lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel_core/stderr_line.hpp"
#include "quorvel_core/text/utf8.hpp"

using namespace quorvel_core::text;

TEST(OutputText, LossyDecodingAndWhiteSpace) {
  struct Case {
    std::string bytes;
    std::string decoded;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // A truncated sequence gives one replacement, while an overlong start, an encoded surrogate or a
  // C0 lead gives one replacement per byte, as the expected outputs show.
  for (const Case& c : {Case{"plain", "plain"}, Case{"caf\xC3\xA9", "caf\xC3\xA9"}, Case{"a\xFF" "b", "a" + fffd + "b"},
                        Case{"\xE2\x82", fffd}, Case{"\xE2\x82x", fffd + "x"}, Case{"\xF0\x80\x80", fffd + fffd + fffd},
                        Case{"\xED\xA0\x80", fffd + fffd + fffd}, Case{"\xC0\xAF", fffd + fffd}}) {
    EXPECT_EQ(decode_lossy(c.bytes), c.decoded) << c.bytes;
    // Bytes count as valid exactly when lossy decoding leaves them unchanged, so "a\xFF" "b" is
    // invalid because it decodes to a different string.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.decoded) << c.bytes;
  }
  // Ideographic space (U+3000) and no-break space (U+00A0) are trimmed just like ASCII white
  // space.
  EXPECT_EQ(trim_white_space(" \t\n\xE3\x80\x80x y\xC2\xA0\r\n"), "x y");
  EXPECT_EQ(trim_white_space("\xE2\x80\xA8"), "");
  const auto pieces = split_white_space("  a\xE3\x80\x80 b\t\tc{file}  ");
  EXPECT_EQ(pieces, (std::vector<std::string_view>{"a", "b", "c{file}"}));
}

TEST(OutputText, PathsShowInvalidBytesAsReplacement) {
  EXPECT_EQ(path_text("dir/caf\xE9.py"), "dir/caf\xEF\xBF\xBD.py");
}

TEST(OutputText, LineTextEscapesEveryControlCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain caf\xC3\xA9.py \\ dir\\x", "plain caf\xC3\xA9.py \\ dir\\x"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
      // C1 controls (a lone 0x9b starts a control sequence on some terminals) and Unicode line breaks.
      {"\xC2\x85\xC2\x9B\xC2\xA0", "\\x85\\x9b\xC2\xA0"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {"x\x9by\xFF", "x" + fffd + "y" + fffd},
  };
  for (const auto& c : cases) EXPECT_EQ(quorvel_core::line_text(c.bytes), c.shown) << c.bytes;
}
