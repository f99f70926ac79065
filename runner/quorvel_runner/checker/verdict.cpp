/*
 * Parses a checker script's printed verdict with a strict JSON reader that builds only a
 * CheckOutput. parse_verdict first refuses text nested past the shared bound, then runs
 * VerdictReader::read, which picks read_object or read_array by the first character. Every read
 * method moves the one cursor pos_ through the borrowed text, and every error throws ParseError
 * with a line and column, which parse_verdict returns as the unexpected value. Values outside the
 * verdict's two fields are read by read_any, only to skip them or to name their type in an error.
 */
#include "quorvel_runner/checker/verdict.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "quorvel_core/json_reader.hpp"

namespace quorvel_runner::checker {

namespace {

// Expected-type names for error messages, e.g. "invalid type: integer `3`, expected struct
// CheckOutput" for a top-level 3.
constexpr std::string_view kVerdict = "struct CheckOutput";
constexpr std::string_view kVerdictArray = "struct CheckOutput with 2 elements";

// Thrown only by fail; its text already holds the position.
struct ParseError {
  std::string text;
};

// A strict JSON reader over the verdict text that knows the verdict's shape;
// it throws ParseError, caught once in parse_verdict. It recurses once per
// level of nesting, which parse_verdict has bounded before it starts.
class VerdictReader {
 public:
  // The text is borrowed and must outlive the reader, as it does within parse_verdict's single
  // call.
  explicit VerdictReader(std::string_view text) : text_(text) {}

  CheckOutput read() {
    skip_space();
    if (at_end()) fail("EOF while parsing a value");
    CheckOutput verdict;
    if (peek() == '{') verdict = read_object();
    else if (peek() == '[') verdict = read_array();
    else fail_invalid_type(read_any(), kVerdict);
    skip_space();
    // The whole text must be the verdict: for `{"pass":true} x` the object ends at 13, space is
    // skipped to 14, and the error reports column 15, the "x".
    if (!at_end()) fail_after_next("trailing characters");
    return verdict;
  }

 private:
  // Fails at the position reached so far: the count of characters read.
  [[noreturn]] void fail(std::string_view problem) const {
    const std::string_view read_so_far = text_.substr(0, pos_);
    const std::size_t line = 1 + std::count(read_so_far.begin(), read_so_far.end(), '\n');
    const std::size_t line_start = read_so_far.rfind('\n');
    const std::size_t column = line_start == std::string_view::npos ? pos_ : pos_ - line_start - 1;
    throw ParseError{fmt::format("{} at line {} column {}", problem, line, column)};
  }
  [[noreturn]] void fail_after_next(std::string_view problem) {
    ++pos_;
    fail(problem);
  }
  [[noreturn]] void fail_invalid_type(const std::string& found, std::string_view expected) const {
    fail(fmt::format("invalid type: {}, expected {}", found, expected));
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // No bounds check here; every caller tests at_end first.
  char peek() const { return text_[pos_]; }
  // Only the four JSON white-space characters are skipped; any other character stays and fails as
  // an unexpected value.
  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // Unknown members are read and dropped. "pass" must appear once and "message" at most once,
  // defaulting to empty; a duplicate fails right after its colon, before its value is read.
  CheckOutput read_object() {
    std::optional<bool> pass;
    std::optional<std::string> message;
    read_members([&](const std::string& key) {
      if (key == "pass") {
        if (pass) fail("duplicate field `pass`");
        pass = read_bool();
      } else if (key == "message") {
        if (message) fail("duplicate field `message`");
        message = read_text();
      } else {
        read_any();
      }
    });
    if (!pass) fail("missing field `pass`");
    return {*pass, message.value_or("")};
  }

  // Element 0 must be a boolean and element 1 a string; later elements are still read so the
  // length can be reported: [true,"ok",3] fails with "invalid length 3". [] fails with length 0.
  CheckOutput read_array() {
    CheckOutput verdict;
    const std::size_t length = read_elements([&](std::size_t index) {
      if (index == 0) verdict.pass = read_bool();
      else if (index == 1) verdict.message = read_text();
      else read_any();
    });
    if (length == 0 || length > 2) fail(fmt::format("invalid length {}, expected {}", length, kVerdictArray));
    return verdict;
  }

  // From the opening "{" past the closing "}": `read_value(key)` reads each
  // member's value.
  template <typename ReadValue>
  void read_members(ReadValue read_value) {
    // Steps over the "{" the caller has already seen. An empty object returns at once, and
    // read_object then reports the missing `pass`.
    ++pos_;
    skip_space();
    if (!at_end() && peek() == '}') return void(++pos_);
    do {
      skip_space();
      if (at_end()) fail("EOF while parsing an object");
      if (peek() != '"') fail_after_next("key must be a string");
      const std::string key = read_string();
      expect_colon();
      read_value(key);
    } while (read_separator('}'));
  }

  // From the opening "[" past the closing "]": `read_element(index)` reads
  // each element. Returns the number of elements.
  template <typename ReadElement>
  std::size_t read_elements(ReadElement read_element) {
    ++pos_;
    skip_space();
    // An empty array yields 0 without calling read_element.
    if (!at_end() && peek() == ']') return ++pos_, 0;
    std::size_t count = 0;
    do read_element(count++);
    while (read_separator(']'));
    return count;
  }

  void expect_colon() {
    skip_space();
    if (at_end()) fail("EOF while parsing an object");
    if (peek() != ':') fail_after_next("expected `:`");
    ++pos_;
  }

  // After a member or element: true when another follows, false at the
  // close, "}" or "]".
  bool read_separator(char close) {
    skip_space();
    if (at_end()) fail(close == '}' ? "EOF while parsing an object" : "EOF while parsing a list");
    const char next = peek();
    // The closing or separating character is consumed before it is judged, so the reported column
    // includes it.
    ++pos_;
    if (next == close) return false;
    if (next != ',') fail(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
    skip_space();
    // For [true,] the "]" after the comma fails as a trailing comma.
    if (!at_end() && peek() == close) fail_after_next("trailing comma");
    return true;
  }

  bool read_bool() {
    skip_space();
    // Only the word is matched: {"pass":truex} reads true and then fails at the "x" in
    // read_separator.
    if (text_.substr(pos_).starts_with("true")) return pos_ += 4, true;
    if (text_.substr(pos_).starts_with("false")) return pos_ += 5, false;
    // A non-boolean is read in full to describe it: {"pass":1} gives "invalid type: integer `1`,
    // expected a boolean".
    fail_invalid_type(read_any(), "a boolean");
  }

  std::string read_text() {
    skip_space();
    if (!at_end() && peek() == '"') return read_string();
    fail_invalid_type(read_any(), "a string");
  }

  // Reads any value and describes it for an invalid-type report.
  std::string read_any() {
    skip_space();
    if (at_end()) fail("EOF while parsing a value");
    const char first = peek();
    if (first == '"') return fmt::format("string \"{}\"", read_string());
    if (first == '{') {
      read_members([&](const std::string&) { read_any(); });
      return "map";
    }
    if (first == '[') {
      read_elements([&](std::size_t) { read_any(); });
      return "sequence";
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(pos_).starts_with(word)) {
        pos_ += word.size();
        return word == "null" ? "null" : fmt::format("boolean `{}`", word);
      }
    }
    if (first == '-' || (first >= '0' && first <= '9')) return read_number();
    fail_after_next("expected value");
  }

  // Only the literal's text is kept, so a number of any size is accepted. A leading 0 takes no
  // more digits: "01" reads "0", and the "1" then fails at the separator. A lone "-" fails as
  // invalid number.
  std::string read_number() {
    const std::size_t start = pos_;
    const auto digits = [&] {
      const std::size_t from = pos_;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
      return pos_ > from;
    };
    bool fraction = false;
    if (peek() == '-') ++pos_;
    if (!at_end() && peek() == '0') ++pos_;
    else if (!digits()) fail_after_next("invalid number");
    if (!at_end() && peek() == '.') {
      fraction = true;
      ++pos_;
      if (!digits()) fail_after_next("invalid number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      // An exponent alone also counts as floating point: "1e5" is described as floating point
      // `1e5`.
      fraction = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits()) fail_after_next("invalid number");
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    return fmt::format("{} `{}`", fraction ? "floating point" : "integer", literal);
  }

  // Exactly four hex digits, most significant first: "00e9" gives 0xE9.
  unsigned read_hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) fail("EOF while parsing a string");
      const char c = peek();
      ++pos_;
      value <<= 4;
      if (c >= '0' && c <= '9') value |= c - '0';
      else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
      else fail("invalid escape");
    }
    return value;
  }

  // Encodes one code point as UTF-8: 0xE9 becomes the bytes 0xC3 0xA9. read_code_point never
  // passes a surrogate here.
  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // The text arrives as valid UTF-8; only escapes and control characters
  // need checking.
  std::string read_string() {
    ++pos_;
    std::string value;
    while (true) {
      if (at_end()) fail("EOF while parsing a string");
      const char c = peek();
      ++pos_;
      if (c == '"') return value;
      // The cast keeps bytes of 0x80 and above, which are negative in a signed char, from being
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        value += c;
        continue;
      }
      if (at_end()) fail("EOF while parsing a string");
      const char escape = peek();
      ++pos_;
      switch (escape) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case '/': value += '/'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'u': append_utf8(value, read_code_point()); break;
        default: fail("invalid escape");
      }
    }
  }

  char32_t read_code_point() {
    const unsigned first = read_hex4();
    if (first >= 0xDC00 && first <= 0xDFFF) fail("lone trailing surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) return first;
    if (!text_.substr(pos_).starts_with("\\u")) fail("lone leading surrogate in hex escape");
    pos_ += 2;
    const unsigned second = read_hex4();
    if (second < 0xDC00 || second > 0xDFFF) fail("lone leading surrogate in hex escape");
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<CheckOutput, std::string> parse_verdict(std::string_view text) {
  // Runs before the reader so that its recursion can never go deeper than the bound; that check's
  // message is returned unchanged.
  if (auto error = quorvel_core::json_nesting_error(text)) return std::unexpected(std::move(*error));
  try {
    return VerdictReader(text).read();
  } catch (const ParseError& error) {
    return std::unexpected(error.text);
  }
}

}  // namespace quorvel_runner::checker
