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

// What one pass over a text finds before it is parsed. Number tokens are
// counted in the order the parser meets them, which holds up to the text's
// first mistake; the parse stops there anyway.
struct Scan {
  std::optional<std::string> nesting_error;
  std::vector<LongInteger> long_integers;
};

Scan scan(std::string_view text) {
  Scan found;
  std::size_t depth = 0;
  std::size_t numbers = 0;
  Strings strings;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (!strings.outside(c)) continue;
    if (c == '[' || c == '{') {
      if (++depth > max_json_nesting) {
        found.nesting_error = fmt::format("values nested deeper than {} levels", max_json_nesting);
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

// An error's quote of the last bytes read, taken from `stand_in`, as `text`
// has them (both are of one length and differ only in digits and spaces).
void quote_original(ErrorKeeper& keeper, std::string_view text, std::string_view stand_in) {
  std::size_t start = keeper.last_read_end;
  std::size_t size = 0;
  while (start > 0 && size < keeper.last_read.size()) size += shown_size(stand_in[--start]);
  const std::string_view read = stand_in.substr(start, keeper.last_read_end - start);
  if (size != keeper.last_read.size() || shown(read) != keeper.last_read) return;
  const std::string quoted = "last read: '" + keeper.last_read + "'";
  if (const auto at = keeper.error->find(quoted); at != std::string::npos)
    keeper.error->replace(at, quoted.size(), "last read: '" + shown(text.substr(start, read.size())) + "'");
}

// Parses `text` into `handler`. Integers too long for a double reach the
// parser as a 0 padded with spaces to the token's length, so that every
// position and error text stays that of `text`; the handler puts them back.
void parse(std::string_view text, const std::vector<LongInteger>& long_integers, ErrorKeeper& handler) {
  if (long_integers.empty()) {
    Json::sax_parse(text, &handler);
    return;
  }
  std::string stand_in(text);
  for (const auto& integer : long_integers) {
    const std::size_t offset = integer.token.data() - text.data();
    stand_in[offset] = '0';
    std::fill_n(stand_in.begin() + offset + 1, integer.token.size() - 1, ' ');
  }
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
  bool number_float(number_float_t number, const string_t& text) override {
    // An integer past 64 bits comes as a double, with its own text.
    if (text.find_first_of(".eE") == string_t::npos) {
      ++numbers_;
      return add(big_integer(text));
    }
    return add_number(number);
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

  template <typename Number>
  bool add_number(Number number) {
    const std::size_t at = numbers_++;
    if (next_long_ < long_integers_.size() && long_integers_[next_long_].number == at)
      return add(big_integer(long_integers_[next_long_++].token));
    return add(number);
  }

  const std::vector<LongInteger>& long_integers_;
  std::size_t numbers_ = 0;
  std::size_t next_long_ = 0;
  std::vector<Json*> open_;  // the arrays and objects being filled, outermost first
  Json* member_ = nullptr;   // the place of the object member whose key came last
};

}  // namespace

std::optional<std::string> json_nesting_error(std::string_view text) { return scan(text).nesting_error; }

std::expected<Json, std::string> read_json(std::string_view text) {
  Scan scanned = scan(text);
  if (scanned.nesting_error) return std::unexpected(std::move(*scanned.nesting_error));
  Builder builder(scanned.long_integers);
  ReleaseGuard release_unfinished(builder.value);
  parse(text, scanned.long_integers, builder);
  if (builder.error) return std::unexpected(std::move(*builder.error));
  release_unfinished.keep();
  return std::move(builder.value);
}

std::optional<std::string> json_error(std::string_view text) {
  const Scan scanned = scan(text);
  if (scanned.nesting_error) return scanned.nesting_error;
  Validator validator;
  parse(text, scanned.long_integers, validator);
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
