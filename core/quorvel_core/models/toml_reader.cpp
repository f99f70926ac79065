/*
 * Supplies the non-template parts of the TOML record reader: the document's line index, the fault
 * builders, the rendering of a fault or a parser syntax error into the user report, the conversion
 * of any node to JSON, date-time text, key ordering and the scalar readers. A fault carries a
 * source region when its node has a real position, otherwise only a key path, and render turns
 * either into a TomlError. Excerpts and quoted strings are cut by code points, counted as UTF-8
 * lead bytes, so a report stays bounded. Document::byte_column maps the parser's code-point
 * columns to byte offsets, caching checkpoints for the last line asked.
 */
#include "quorvel_core/models/toml_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quorvel_core::models::toml_reader {

namespace {

// A UTF-8 continuation byte has top bits 10; skipping these bytes counts whole code points.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How much of a faulty line a report quotes, and of a string value a problem
// quotes, in code points.
constexpr std::size_t shown_before_fault = 80;
constexpr std::size_t shown_from_fault = 160;
constexpr std::size_t shown_value_code_points = 100;
constexpr const char* ellipsis = "\u2026";

// Byte offset `count` code points before `at` in `text`, or its start.
std::size_t code_points_back(std::string_view text, std::size_t at, std::size_t count) {
  // Each step moves back to the previous lead byte; reaching 0 stops early, so asking for more
  // code points than exist gives 0.
  for (; count > 0 && at > 0; --count) {
    do --at;
    while (at > 0 && is_continuation_byte(text[at]));
  }
  return at;
}

// Byte offset `count` code points after `at` in `text`, or its end.
std::size_t code_points_on(std::string_view text, std::size_t at, std::size_t count) {
  // Each step moves past one code point and its continuation bytes; running out of text stops
  // early and gives text.size().
  for (; count > 0 && at < text.size(); --count) {
    do ++at;
    while (at < text.size() && is_continuation_byte(text[at]));
  }
  return at;
}

// A line of 0 means the region carries no source position, as with a node built in code; such
// faults fall back to a key path.
bool has_position(const toml::source_region& region) { return region.begin.line > 0; }

// `text` quoted as the document could write it; `cut`: an ellipsis marks
// that the value goes on.
std::string escaped_string(std::string_view text, bool cut) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  // The ellipsis goes inside the closing quote.
  return out + (cut ? ellipsis : "") + "\"";
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  // Makes a whole float read as a float: 3 becomes 3.0, while 2.5 or 1e+20 stay as formatted.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// What a wrong-type error names as found: the kind and, for a scalar, its value.
std::string found_kind(const toml::node& node) {
  if (const auto* s = node.as_string()) {
    const std::string_view value = s->get();
    // At most the first 100 code points are quoted; a longer value ends in an ellipsis, since
    // shown then falls short of its byte size.
    const std::size_t shown = code_points_on(value, 0, shown_value_code_points);
    return "string " + escaped_string(value.substr(0, shown), shown < value.size());
  }
  if (const auto* i = node.as_integer()) return fmt::format("integer `{}`", i->get());
  if (const auto* f = node.as_floating_point()) return fmt::format("floating point `{}`", float_text(f->get()));
  if (const auto* b = node.as_boolean()) return fmt::format("boolean `{}`", b->get());
  if (node.is_array()) return "sequence";
  return "map";  // tables, and date-times which read as tables
}

std::string time_text(const toml::time& time) {
  std::string text = fmt::format("{:02}:{:02}:{:02}", unsigned{time.hour}, unsigned{time.minute},
                                 unsigned{time.second});
  if (time.nanosecond != 0) {
    // Nanoseconds padded to nine digits, then stripped of trailing zeros: 500000000 gives .5.
    std::string fraction = fmt::format("{:09}", time.nanosecond);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

std::string date_text(const toml::date& date) {
  return fmt::format("{:04}-{:02}-{:02}", unsigned{date.year}, unsigned{date.month}, unsigned{date.day});
}

}  // namespace

Document::Document(std::string_view text) : text_(text) {
  // The parser counts columns after a byte-order mark.
  if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  line_starts_.push_back(0);
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\n') line_starts_.push_back(i + 1);
  }
}

std::string_view Document::line(std::size_t number) const {
  if (number == 0 || number > line_starts_.size()) return {};
  const std::size_t begin = line_starts_[number - 1];
  // A non-final line stops before its '\n'; the final line runs to the end of the text.
  std::size_t end = number < line_starts_.size() ? line_starts_[number] - 1 : text_.size();
  // A '\r' before the break is dropped, so CRLF text quotes like LF text.
  if (end > begin && text_[end - 1] == '\r') --end;
  return text_.substr(begin, end - begin);
}

std::size_t Document::byte_column(std::size_t number, std::size_t column) const {
  const std::string_view text = line(number);
  // The checkpoints are rebuilt only when the line differs from the last one asked; with a step of
  // 64, code points 0, 64, 128 and so on get their byte offsets.
  if (cached_line_ != number) {
    cached_checkpoints_.clear();
    std::size_t code_points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (is_continuation_byte(text[i])) continue;
      if (code_points++ % checkpoint_step == 0) cached_checkpoints_.push_back(i);
    }
    cached_line_ = number;
  }
  if (column == 0) return 0;
  const std::size_t code_point = column - 1;
  // A column past the last checkpoint's block lies beyond the line: column 200 on a 100-code-point
  // line gives block 3 of 2 checkpoints, so the line length.
  if (code_point / checkpoint_step >= cached_checkpoints_.size()) return text.size();
  // Walks at most 63 code points from the nearest checkpoint: column 70 is code point 69, so
  // checkpoint 1 (code point 64) plus 5 more.
  return code_points_on(text, cached_checkpoints_[code_point / checkpoint_step], code_point % checkpoint_step);
}

Fault fault_at(const toml::node& node, std::string problem) {
  Fault fault{std::move(problem), std::nullopt, {}};
  // Without a position the fault keeps only its problem, and render shows its key path instead.
  if (has_position(node.source())) fault.where = node.source();
  return fault;
}

Fault invalid_type(const toml::node& node, std::string_view expected) {
  return fault_at(node, fmt::format("invalid type: {}, expected {}", found_kind(node), expected));
}

Fault missing_field(std::optional<toml::source_region> table, std::string_view key) {
  Fault fault{fmt::format("missing field `{}`", key), std::nullopt, {}};
  // A missing field points at the table that lacks it; the root table has no region, so its
  // missing field is reported as the problem alone.
  if (table && has_position(*table)) fault.where = table;
  return fault;
}

Fault invalid_length(const toml::node& node, std::size_t present, std::string_view expected) {
  return fault_at(node, fmt::format("invalid length {}, expected {}", present, expected));
}

namespace {

TomlError render_at(std::string problem, const toml::source_region& where, const Document& doc) {
  const std::size_t line_number = where.begin.line;
  const std::size_t column = where.begin.column;
  const std::string_view line = doc.line(line_number);
  const std::size_t start = doc.byte_column(line_number, column);
  std::size_t stop = line.size();
  // The carets cover the region only when it ends later on the same line; otherwise they run to
  // the end of the quoted window.
  if (where.end.line == where.begin.line && where.end.column > column) {
    stop = doc.byte_column(line_number, where.end.column);
  }
  // The part of the line shown: some context before the fault, its start and
  // what follows, each cut end marked with an ellipsis.
  const std::size_t from = code_points_back(line, start, shown_before_fault);
  // Up to 80 code points before the fault and 160 from it; the caret span is clipped to that
  // window.
  const std::size_t to = code_points_on(line, start, shown_from_fault);
  stop = std::min(stop, to);
  const std::string_view cut_front = from > 0 ? ellipsis : "";
  const std::string_view cut_back = to < line.size() ? ellipsis : "";

  // Marks keep the line's tabs so that they line up under it.
  std::string marks(from > 0 ? 1 : 0, ' ');
  // One mark per code point before the fault, so the carets sit under its start however many bytes
  // each character takes.
  for (std::size_t i = from; i < start; ++i) {
    if (is_continuation_byte(line[i])) continue;
    marks += line[i] == '\t' ? '\t' : ' ';
  }
  std::size_t carets = 0;
  for (std::size_t i = start; i < stop; ++i) carets += !is_continuation_byte(line[i]);
  // At least one caret, so a fault at the very end of a line is still marked.
  marks.append(std::max<std::size_t>(carets, 1), '^');

  const std::string number = std::to_string(line_number);
  std::string report = fmt::format("TOML parse error at line {}, column {}\n", line_number, column);
  report += fmt::format("{} | {}{}{}\n", number, cut_front, line.substr(from, to - from), cut_back);
  // The gutter under the line number is padded with spaces so the marks line up with the quoted
  // text.
  report += fmt::format("{} | {}\n", std::string(number.size(), ' '), marks);
  report += problem + "\n";
  return TomlError{SourcePosition{line_number, column}, std::move(problem), std::move(report)};
}

}  // namespace

TomlError render(const Fault& fault, const Document& doc) {
  if (fault.where) return render_at(fault.problem, *fault.where, doc);
  std::string report = fault.problem + "\n";
  if (!fault.path.empty()) {
    std::string path;
    // A fault without a position names its key path outermost first: a path held as {"name", "0",
    // "cases"} reads cases.0.name.
    for (auto key = fault.path.rbegin(); key != fault.path.rend(); ++key) {
      if (!path.empty()) path += '.';
      path += *key;
    }
    report += fmt::format("in `{}`\n", path);
  }
  return TomlError{std::nullopt, fault.problem, std::move(report)};
}

TomlError render(const toml::parse_error& error, const Document& doc) {
  // Only the start of the parser's error is kept; with begin and end equal, the carets run from
  // there to the end of the quoted window.
  const toml::source_region at{error.source().begin, error.source().begin, nullptr};
  return render_at(std::string(error.description()), at, doc);
}

bool is_date_time(const toml::node& node) { return node.is_date() || node.is_time() || node.is_date_time(); }

std::string date_time_text(const toml::node& node, const Document& doc) {
  if (const auto* date = node.as_date()) return date_text(date->get());
  if (const auto* time = node.as_time()) return time_text(time->get());
  // Here the node is a date-time: to_json and the map reader call this only after every other kind
  // is ruled out.
  const auto& value = node.as_date_time()->get();
  std::string text = date_text(value.date) + "T" + time_text(value.time);
  if (!value.offset) return text;
  const int minutes = value.offset->minutes;
  if (minutes == 0) {
    // The tree keeps no difference between Z, +00:00 and -00:00; the text does.
    const auto& end = node.source().end;
    const std::string_view line = doc.line(end.line);
    const std::size_t stop = doc.byte_column(end.line, end.column);
    if (stop == 0) return text + "Z";
    const char last = line[stop - 1];
    if (last == 'Z' || last == 'z') return text + "Z";
    // A numeric offset takes six characters, so for ...T10:00:00-00:00 the byte six before the end
    // is its sign.
    const std::size_t sign = stop >= 6 ? stop - 6 : 0;
    return text + (line[sign] == '-' ? "-00:00" : "+00:00");
  }
  const int magnitude = std::abs(minutes);
  // A non-zero offset is rebuilt from its minutes: -330 gives -05:30.
  return text + fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

Json to_json(const toml::node& node, const Document& doc) {
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) {
    const std::int64_t value = i->get();
    // Non-negative integers are unsigned, as when JSON text is parsed.
    if (value >= 0) return static_cast<std::uint64_t>(value);
    return value;
  }
  if (const auto* f = node.as_floating_point()) return finite_or_null(f->get());
  if (const auto* b = node.as_boolean()) return b->get();
  if (const auto* array = node.as_array()) {
    Json items = Json::array();
    for (const auto& item : *array) items.push_back(to_json(item, doc));
    return items;
  }
  if (const auto* table = node.as_table()) {
    Json members = Json::object();
    for (const auto& [key, child] : *table) members[std::string(key.str())] = to_json(child, doc);
    return members;
  }
  // A date, time or date-time becomes a one-member object under date_time_key that holds its text.
  return Json{{std::string(date_time_key), date_time_text(node, doc)}};
}

std::vector<std::pair<std::string_view, const toml::node*>> entries_in_document_order(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> keyed;
  keyed.reserve(table.size());
  for (const auto& [key, child] : table) keyed.emplace_back(&key, &child);
  // Sorts by each key's source position; stable_sort keeps keys with equal positions, such as ones
  // without a position, in the table's own order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const auto& x = a.first->source().begin;
    const auto& y = b.first->source().begin;
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  entries.reserve(keyed.size());
  // The views point into keys owned by the table, so the entries are valid only while the table
  // lives.
  for (const auto& [key, child] : keyed) entries.emplace_back(key->str(), child);
  return entries;
}

Read<std::string> Reader<std::string>::read(const toml::node& node, const Document&) {
  if (const auto* s = node.as_string()) return s->get();
  return std::unexpected(invalid_type(node, "a string"));
}

Read<bool> Reader<bool>::read(const toml::node& node, const Document&) {
  if (const auto* b = node.as_boolean()) return b->get();
  return std::unexpected(invalid_type(node, "a boolean"));
}

Read<std::uint64_t> Reader<std::uint64_t>::read(const toml::node& node, const Document&) {
  const auto* i = node.as_integer();
  if (!i) return std::unexpected(invalid_type(node, "u64"));
  // A negative integer has the right type but the wrong value, so it gets its own message, e.g.
  // invalid value: integer `-3`, expected u64.
  if (i->get() < 0) return std::unexpected(fault_at(node, fmt::format("invalid value: integer `{}`, expected u64", i->get())));
  return static_cast<std::uint64_t>(i->get());
}

Read<double> Reader<double>::read(const toml::node& node, const Document&) {
  if (const auto* f = node.as_floating_point()) return f->get();
  // An integer is accepted where a float is expected: weight = 1 reads as 1.0.
  if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  return std::unexpected(invalid_type(node, "f64"));
}

}  // namespace quorvel_core::models::toml_reader
