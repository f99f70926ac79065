#include "quorvel_core/models/nesting_depth.hpp"

#include <algorithm>
#include <vector>

namespace quorvel_core::models {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Bytes beyond ASCII count as key characters too: whether they may stand in a
// bare key is the parser's to say, and it reads them as part of the key.
bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         (static_cast<unsigned char>(c) & 0x80) != 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Index just past the string whose opening quote is at `at`. A one-line string
// that meets a line break stops there; the parser refuses it anyway.
std::size_t skip_string(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const bool escapes = quote == '"';
  const std::string_view triple = text.substr(at, 3);
  if (triple.size() == 3 && triple.find_first_not_of(quote) == std::string_view::npos) {
    for (std::size_t i = at + 3; i < text.size(); ++i) {
      if (escapes && text[i] == '\\') {
        ++i;
      } else if (text.substr(i, 3) == triple) {
        // Up to two quotes just before the closing three belong to the content.
        i += 3;
        for (int extra = 0; extra < 2 && i < text.size() && text[i] == quote; ++extra) ++i;
        return i;
      }
    }
    return text.size();
  }
  std::size_t i = at + 1;
  for (; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] == quote) return i + 1;
    if (escapes && text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
  }
  return i;
}

SourcePosition position_of(std::string_view text, std::size_t begin, std::size_t offset) {
  SourcePosition position{1, 1};
  for (std::size_t i = begin; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++position.column;
    }
  }
  return position;
}

// A key (bare and quoted parts joined by dots) starting at `at`: where its
// parts begin, and the index just past it.
struct KeyRun {
  std::vector<std::size_t> parts;
  std::size_t end = 0;
};

KeyRun scan_key(std::string_view text, std::size_t at) {
  KeyRun run;
  std::size_t i = at;
  while (true) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size()) break;
    if (text[i] == '"' || text[i] == '\'') {
      run.parts.push_back(i);
      i = skip_string(text, i);
    } else if (is_bare_key_char(text[i])) {
      run.parts.push_back(i);
      while (i < text.size() && is_bare_key_char(text[i])) ++i;
    } else {
      break;
    }
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size() || text[i] != '.') break;
    ++i;
  }
  run.end = i;
  return run;
}

bool earlier(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// Keeps in `found` the earliest position of a node below `node` (which lies at
// `depth`) that is deeper than the bound; never descends past the bound.
void find_too_deep(const toml::node& node, std::size_t depth, std::optional<toml::source_position>& found) {
  const auto consider = [&](const toml::source_position& at, const toml::node& child) {
    if (depth + 1 > max_nesting) {
      if (!found || earlier(at, *found)) found = at;
    } else {
      find_too_deep(child, depth + 1, found);
    }
  };
  if (const auto* table = node.as_table()) {
    for (const auto& [key, child] : *table) consider(key.source().begin, child);
  } else if (const auto* array = node.as_array()) {
    for (const auto& child : *array) consider(child.source().begin, child);
  }
}

}  // namespace

// Reads the text as far as nesting goes: table headers set the depth of the
// lines below them, a key adds its parts, and inside a value every array and
// inline table opens a level. Everything else (scalars, strings, comments) is
// passed over; a document that is not valid TOML is left for the parser.
std::optional<SourcePosition> too_deep_in_text(std::string_view text) {
  const std::size_t begin = text.starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
  struct Open {
    bool array;
    std::size_t depth;  // of the array or inline table itself
  };
  std::vector<Open> open;
  enum class Expect { Key, Value, Next } expect = Expect::Key;
  std::size_t table_depth = 0;  // of the table the last header opened
  std::size_t value_depth = 0;  // of the value expected next
  const auto at = [&](std::size_t offset) { return position_of(text, begin, offset); };

  for (std::size_t i = begin; i < text.size();) {
    const char c = text[i];
    if (is_blank(c) || c == '\r') {
      ++i;
    } else if (c == '#') {
      i = std::min(text.find('\n', i), text.size());
    } else if (c == '\n') {
      if (open.empty()) expect = Expect::Key;
      ++i;
    } else if (expect == Expect::Key && open.empty() && c == '[') {
      const bool array_of_tables = text.substr(i, 2) == "[[";
      const KeyRun run = scan_key(text, i + (array_of_tables ? 2 : 1));
      for (std::size_t part = 0; part < run.parts.size(); ++part) {
        if (part + 1 > max_nesting) return at(run.parts[part]);
      }
      table_depth = run.parts.size();
      // An array of tables holds its tables one level below itself.
      if (array_of_tables && ++table_depth > max_nesting) return at(i);
      i = std::min(text.find('\n', run.end), text.size());
    } else if (expect == Expect::Key && (c == '"' || c == '\'' || is_bare_key_char(c))) {
      const std::size_t depth = open.empty() ? table_depth : open.back().depth;
      const KeyRun run = scan_key(text, i);
      for (std::size_t part = 0; part < run.parts.size(); ++part) {
        if (depth + part + 1 > max_nesting) return at(run.parts[part]);
      }
      value_depth = depth + run.parts.size();
      i = run.end;
      while (i < text.size() && is_blank(text[i])) ++i;
      if (i < text.size() && text[i] == '=') ++i;
      expect = Expect::Value;
    } else if (c == ']' || c == '}') {
      if (!open.empty() && open.back().array == (c == ']')) open.pop_back();
      expect = Expect::Next;
      ++i;
    } else if (c == ',') {
      if (!open.empty() && open.back().array) {
        expect = Expect::Value;
        value_depth = open.back().depth + 1;
      } else if (!open.empty()) {
        expect = Expect::Key;
      }
      ++i;
    } else if (expect == Expect::Value) {
      if (value_depth > max_nesting) return at(i);
      if (c == '[' || c == '{') {
        open.push_back({c == '[', value_depth});
        expect = c == '[' ? Expect::Value : Expect::Key;
        value_depth = open.back().depth + 1;
        ++i;
      } else if (c == '"' || c == '\'') {
        i = skip_string(text, i);
        expect = Expect::Next;
      } else {
        constexpr std::string_view scalar_ends = " \t,]}\r\n#";
        while (i < text.size() && scalar_ends.find(text[i]) == std::string_view::npos) ++i;
        expect = Expect::Next;
      }
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::optional<SourcePosition> too_deep_in_tree(const toml::table& root) {
  std::optional<toml::source_position> found;
  find_too_deep(root, 0, found);
  if (!found) return std::nullopt;
  return SourcePosition{found->line, found->column};
}

}  // namespace quorvel_core::models
