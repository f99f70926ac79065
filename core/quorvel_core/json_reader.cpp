#include "quorvel_core/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvel_core/big_integer.hpp"
#include "quorvel_core/json_release.hpp"

namespace quorvel_core {

namespace {

// Keeps the first error of a parse as the parser reports it, with the bytes
// it quotes from the text and where they end.
struct ErrorKeeper : nlohmann::json_sax<Json> {
  std::optional<std::string> error;
  std::string last_read;
  std::size_t last_read_end = 0;

  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& exception) override {
    error = exception.what();
    last_read = last_token;
    last_read_end = position;
    return false;
  }
};

// Accepts every value and keeps only the first error, as the parser that
// builds values reports it.
struct Validator : ErrorKeeper {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
};

// Follows a JSON text byte by byte through its strings: brackets and commas
// count only outside them.
struct Strings {
  bool inside = false;
  bool escaped = false;

  // `c` is outside every string and is not a quote.
  bool outside(char c) {
    if (inside) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inside = false;
      return false;
    }
    if (c == '"') inside = true;
    return !inside;
  }
};

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool continues_number(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// More digits than any double holds below its largest (about 1.8e308): the
// parser refuses such an integer before any handler sees it.
constexpr std::size_t longest_double_integer = 308;

// An integer token the parser would refuse as too large, with how many
// number tokens come before it.
struct LongInteger {
  std::size_t number;
  std::string_view token;
};

bool is_long_integer(std::string_view token) {
  if (token.starts_with('-')) token.remove_prefix(1);
  return token.size() > longest_double_integer && token.front() != '0' &&
         std::all_of(token.begin(), token.end(), is_digit);
}

// A number token of the integer kind: digits, '-' first when negative. The
// token of any other number holds a decimal point (whichever character the
// locale has the parser write for it) or an exponent.
bool is_integer_token(std::string_view token) {
  if (token.starts_with('-')) token.remove_prefix(1);
  return !token.empty() && std::all_of(token.begin(), token.end(), is_digit);
}

// What one pass over a text finds before it is parsed. Number tokens are
// counted in the order the parser meets them, which holds up to the text's
// first mistake; the parse stops there anyway, and so does the pass at a NUL.
struct Scan {
  std::optional<std::string> nesting_error;
  std::vector<LongInteger> long_integers;
  std::optional<std::size_t> nul;  // where the first NUL outside a string is
};

Scan scan(std::string_view text, std::size_t most_nesting) {
  Scan found;
  std::size_t depth = 0;
  std::size_t numbers = 0;
  Strings strings;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (!strings.outside(c)) continue;
    if (c == '[' || c == '{') {
      if (++depth > most_nesting) {
        found.nesting_error = fmt::format("values nested deeper than {} levels", most_nesting);
        return found;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == '-' || is_digit(c)) {
      std::size_t end = at + 1;
      while (end < text.size() && continues_number(text[end])) ++end;
      const std::string_view token = text.substr(at, end - at);
      if (is_long_integer(token)) found.long_integers.push_back({numbers, token});
      ++numbers;
      at = end - 1;
    } else if (c == '\0') {
      found.nul = at;
      return found;
    }
  }
  return found;
}

// How the parser shows a byte it quotes: a control character as <U+001F> and the like.
std::size_t shown_size(char c) { return static_cast<unsigned char>(c) <= 0x1F ? 8 : 1; }

std::string shown(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (shown_size(c) == 1)
      text += c;
    else
      text += fmt::format("<U+{:04X}>", static_cast<unsigned char>(c));
  }
  return text;
}

// The text as the parser is given it when two of its habits would otherwise
// speak for it: it refuses an integer too long for a double, and it takes a
// NUL outside a string for the end of the text. Such an integer becomes a
// number token of the same length that it reads (0.000…), and such a NUL a
// control character that it refuses where it stands. Every other byte, and so
// every position, stays that of `text`.
std::string stand_in_for(std::string_view text, const Scan& scanned) {
  std::string stand_in(text);
  for (const auto& integer : scanned.long_integers) {
    const std::size_t digits = integer.token.data() - text.data() + integer.token.starts_with('-');
    const std::size_t end = integer.token.data() - text.data() + integer.token.size();
    stand_in[digits] = '0';
    stand_in[digits + 1] = '.';
    std::fill(stand_in.begin() + digits + 2, stand_in.begin() + end, '0');
  }
  if (scanned.nul) stand_in[*scanned.nul] = '\x01';
  return stand_in;
}

// An error's quote of the last bytes read, taken from `text` in place of
// `stand_in`. The parser quotes the bytes it read since its token began, up
// to where it stopped (one past the end when the text ran out); a byte and
// its stand-in are shown alike in size, so both quotes span the same bytes.
void quote_original(ErrorKeeper& keeper, std::string_view text, std::string_view stand_in) {
  const std::size_t end = std::min(keeper.last_read_end, text.size());
  std::size_t start = end;
  std::size_t size = 0;
  while (start > 0 && size < keeper.last_read.size()) size += shown_size(text[--start]);
  if (shown(stand_in.substr(start, end - start)) != keeper.last_read) return;
  const std::string quoted = "last read: '" + keeper.last_read + "'";
  if (const auto at = keeper.error->find(quoted); at != std::string::npos)
    keeper.error->replace(at, quoted.size(), "last read: '" + shown(text.substr(start, end - start)) + "'");
}

// The parser passes over a byte-order mark before the value; the text is to
// be the value alone.
std::optional<std::string> byte_order_mark_error(std::string_view text) {
  if (!text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  return "parse error at line 1, column 1: a byte-order mark (U+FEFF) before the value";
}

// Parses `text` into `handler`, through a stand-in where one is needed; the
// handler puts long integers back.
void parse(std::string_view text, const Scan& scanned, ErrorKeeper& handler) {
  if (scanned.long_integers.empty() && !scanned.nul) {
    Json::sax_parse(text, &handler);
    return;
  }
  const std::string stand_in = stand_in_for(text, scanned);
  Json::sax_parse(stand_in, &handler);
  if (handler.error) quote_original(handler, text, stand_in);
}

// Builds the value the parser reads. A parse that stops part way (a mistake in
// the text, or memory running out) leaves what was built for the caller to
// release: the library's own builder destroys it, which allocates.
class Builder : public ErrorKeeper {
 public:
  explicit Builder(const std::vector<LongInteger>& long_integers) : long_integers_(long_integers) {}

  Json value;

  bool null() override { return add(nullptr); }
  bool boolean(bool truth) override { return add(truth); }
  bool number_integer(number_integer_t number) override { return add_number(number); }
  bool number_unsigned(number_unsigned_t number) override { return add_number(number); }
  bool number_float(number_float_t number, const string_t& token) override {
    // An integer past 64 bits comes as a double, with its own digits for text.
    return add_number(is_integer_token(token) ? big_integer(token) : Json(number));
  }
  bool string(string_t& text) override { return add(std::move(text)); }
  bool binary(binary_t&) override { return false; }  // JSON text has none
  bool start_object(std::size_t) override {
    open_.push_back(&place(Json::object()));
    return true;
  }
  bool key(string_t& key) override {
    Json& member = open_.back()->get_ref<Json::object_t&>()[std::move(key)];
    release(member);  // a repeated key: the last value wins
    member_ = &member;
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back(&place(Json::array()));
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }

 private:
  Json& place(Json element) {
    if (open_.empty()) {
      value = std::move(element);
      return value;
    }
    if (open_.back()->is_array()) {
      auto& elements = open_.back()->get_ref<Json::array_t&>();
      elements.push_back(std::move(element));
      return elements.back();
    }
    *member_ = std::move(element);
    return *member_;
  }

  bool add(Json element) {
    place(std::move(element));
    return true;
  }

  bool add_number(Json number) {
    const std::size_t at = numbers_++;
    if (next_long_ < long_integers_.size() && long_integers_[next_long_].number == at)
      return add(big_integer(long_integers_[next_long_++].token));
    return add(std::move(number));
  }

  const std::vector<LongInteger>& long_integers_;
  std::size_t numbers_ = 0;
  std::size_t next_long_ = 0;
  std::vector<Json*> open_;  // the arrays and objects being filled, outermost first
  Json* member_ = nullptr;   // the place of the object member whose key came last
};

}  // namespace

std::optional<std::string> json_nesting_error(std::string_view text) {
  return scan(text, max_json_nesting).nesting_error;
}

std::expected<Json, std::string> read_json(std::string_view text) {
  if (auto error = byte_order_mark_error(text)) return std::unexpected(std::move(*error));
  Scan scanned = scan(text, max_json_nesting);
  if (scanned.nesting_error) return std::unexpected(std::move(*scanned.nesting_error));
  Builder builder(scanned.long_integers);
  ReleaseGuard release_unfinished(builder.value);
  parse(text, scanned, builder);
  if (builder.error) return std::unexpected(std::move(*builder.error));
  release_unfinished.keep();
  return std::move(builder.value);
}

std::optional<std::string> json_error(std::string_view text, std::size_t most_nesting) {
  if (auto error = byte_order_mark_error(text)) return error;
  Scan scanned = scan(text, most_nesting);
  if (scanned.nesting_error) return std::move(scanned.nesting_error);
  Validator validator;
  parse(text, scanned, validator);
  return std::move(validator.error);
}

std::vector<std::string_view> array_element_texts(std::string_view array, std::size_t most) {
  std::vector<std::string_view> elements;
  std::size_t at = array.find('[') + 1;
  std::size_t start = at;
  std::size_t depth = 0;
  Strings strings;
  const auto end_element = [&](std::size_t end) {
    std::string_view element = array.substr(start, end - start);
    while (!element.empty() && is_json_white_space(element.front())) element.remove_prefix(1);
    // An empty array has no element between its brackets.
    if (!element.empty()) elements.push_back(element);
    start = end + 1;
  };
  for (; at < array.size() && elements.size() < most; ++at) {
    const char c = array[at];
    if (!strings.outside(c)) continue;
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) {
        end_element(at);
        break;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      end_element(at);
    }
  }
  return elements;
}

}  // namespace quorvel_core
