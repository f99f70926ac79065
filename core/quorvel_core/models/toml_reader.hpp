// Generic mapping of a parsed TOML tree onto plain records.
//
// One reader per field kind (`Reader<T>`), and one record reader that applies a
// record's field list to a table, to the positional (array) form, or to a
// date-time standing in for a table. Every fault is a `Fault`; the first one
// ends the reading and is rendered into the one `TomlError` of a document.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel_core/json.hpp"
#include "quorvel_core/models/toml_error.hpp"

namespace quorvel_core::models::toml_reader {

// The text being read, for error excerpts and for what the tree does not keep
// (how a date-time's offset was written).
class Document {
 public:
  explicit Document(std::string_view text);

  // A 1-based line without its line break; empty past the end.
  std::string_view line(std::size_t number) const;
  // Byte offset within `line(number)` of a 1-based column counted in code points;
  // a column past the line's end gives the line's length.
  std::size_t byte_column(std::size_t number, std::size_t column) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> line_starts_;
  // Byte offsets of every `checkpoint_step`th code point of the most recently
  // asked line: repeated lookups on one long line stay linear, and its index
  // stays small beside the line.
  static constexpr std::size_t checkpoint_step = 64;
  mutable std::size_t cached_line_ = 0;
  mutable std::vector<std::size_t> cached_checkpoints_;
};

struct Fault {
  std::string problem;
  std::optional<toml::source_region> where;
  std::vector<std::string> path;  // innermost key first, filled while unwinding
};

template <class T>
using Read = std::expected<T, Fault>;

Fault fault_at(const toml::node& node, std::string problem);
Fault invalid_type(const toml::node& node, std::string_view expected);
Fault missing_field(std::optional<toml::source_region> table, std::string_view key);
Fault invalid_length(const toml::node& node, std::size_t present, std::string_view expected);

// Renders a fault, or the TOML parser's own syntax error, as the report users
// see. However long its line, the report quotes a window of it around the
// fault, and a problem quotes only the start of a long string value, so that
// a report stays within a few KiB.
TomlError render(const Fault& fault, const Document& doc);
TomlError render(const toml::parse_error& error, const Document& doc);

bool is_date_time(const toml::node& node);
// A date, time or date-time written back as text, its offset as the document wrote it.
std::string date_time_text(const toml::node& node, const Document& doc);
// The one member name under which a date-time stands where a table or map is read.
inline constexpr std::string_view date_time_key = "$__toml_private_datetime";

Json to_json(const toml::node& node, const Document& doc);

// A table's entries in the order their keys first appear in the document.
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_document_order(
    const toml::table& table);

// ---- readers of field kinds -------------------------------------------------

template <class T>
struct Reader;

template <>
struct Reader<std::string> {
  static Read<std::string> read(const toml::node& node, const Document& doc);
};
template <>
struct Reader<bool> {
  static Read<bool> read(const toml::node& node, const Document& doc);
};
template <>
struct Reader<std::uint64_t> {
  static Read<std::uint64_t> read(const toml::node& node, const Document& doc);
};
template <>
struct Reader<double> {
  static Read<double> read(const toml::node& node, const Document& doc);
};
template <>
struct Reader<Json> {
  static Read<Json> read(const toml::node& node, const Document& doc) { return to_json(node, doc); }
};

// A present key always gives a value, so an optional reads as its inner kind.
template <class T>
struct Reader<std::optional<T>> {
  static Read<std::optional<T>> read(const toml::node& node, const Document& doc) {
    auto value = Reader<T>::read(node, doc);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static Read<std::vector<T>> read(const toml::node& node, const Document& doc) {
    const auto* array = node.as_array();
    if (!array) return std::unexpected(invalid_type(node, "a sequence"));
    std::vector<T> items;
    items.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      auto item = Reader<T>::read((*array)[i], doc);
      if (!item) {
        item.error().path.push_back(std::to_string(i));
        return std::unexpected(std::move(item.error()));
      }
      items.push_back(std::move(*item));
    }
    return items;
  }
};

template <class T>
struct Reader<std::map<std::string, T>> {
  static Read<std::map<std::string, T>> read(const toml::node& node, const Document& doc) {
    std::map<std::string, T> entries;
    if (is_date_time(node)) {
      // A date-time reads as a one-entry table holding its text.
      const toml::value<std::string> text(date_time_text(node, doc));
      auto value = Reader<T>::read(text, doc);
      if (!value) return std::unexpected(std::move(value.error()));
      entries.emplace(date_time_key, std::move(*value));
      return entries;
    }
    const auto* table = node.as_table();
    if (!table) return std::unexpected(invalid_type(node, "a map"));
    for (const auto& [key, child] : entries_in_document_order(*table)) {
      auto value = Reader<T>::read(*child, doc);
      if (!value) {
        value.error().path.emplace_back(key);
        return std::unexpected(std::move(value.error()));
      }
      entries.emplace(std::string(key), std::move(*value));
    }
    return entries;
  }
};

// ---- records ---------------------------------------------------------------

template <class R>
struct Field {
  std::string_view key;
  bool required;
  Read<void> (*read)(const toml::node& node, const Document& doc, R& record);
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Value = T;
};

// The field stored in `Member`, read by the reader of its kind.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::Record> field(std::string_view key, bool required = false) {
  using Record = typename MemberOf<decltype(Member)>::Record;
  using Value = typename MemberOf<decltype(Member)>::Value;
  return {key, required, [](const toml::node& node, const Document& doc, Record& record) -> Read<void> {
            auto value = Reader<Value>::read(node, doc);
            if (!value) return std::unexpected(std::move(value.error()));
            record.*Member = std::move(*value);
            return {};
          }};
}

template <class R>
struct RecordShape {
  std::string_view description;  // named by a wrong-type error
  std::string_view length_text;  // named by an invalid-length error
  std::span<const Field<R>> fields;  // declaration order, also the positional order
};

// Specialise with `static constexpr RecordShape<R> value` to make R readable.
template <class R>
struct Shape;

// Reads a table's keys in document order, skipping unknown ones, then checks the
// required fields in declaration order. A missing field points at `position`.
template <class R>
Read<R> read_table(const toml::table& table, std::optional<toml::source_region> position, const Document& doc,
                   const RecordShape<R>& shape) {
  R record{};
  std::vector<bool> seen(shape.fields.size());
  for (const auto& [key, child] : entries_in_document_order(table)) {
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].key != key) continue;
      if (auto read = shape.fields[i].read(*child, doc, record); !read) {
        read.error().path.emplace_back(key);
        return std::unexpected(std::move(read.error()));
      }
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required && !seen[i]) return std::unexpected(missing_field(position, shape.fields[i].key));
  }
  return record;
}

template <class R>
Read<R> read_record(const toml::node& node, const Document& doc, const RecordShape<R>& shape) {
  if (const auto* table = node.as_table()) return read_table(*table, node.source(), doc, shape);
  if (is_date_time(node)) {
    // Stands for a table whose one key names no field.
    return read_table(toml::table{}, node.source(), doc, shape);
  }
  const auto* array = node.as_array();
  if (!array) return std::unexpected(invalid_type(node, shape.description));
  R record{};
  const std::size_t present = array->size();
  for (std::size_t i = 0; i < shape.fields.size() && i < present; ++i) {
    if (auto read = shape.fields[i].read((*array)[i], doc, record); !read) {
      read.error().path.push_back(std::to_string(i));
      return std::unexpected(std::move(read.error()));
    }
  }
  for (std::size_t i = present; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required) return std::unexpected(invalid_length(node, present, shape.length_text));
  }
  return record;
}

template <class R>
  requires requires { Shape<R>::value; }
struct Reader<R> {
  static Read<R> read(const toml::node& node, const Document& doc) { return read_record(node, doc, Shape<R>::value); }
};

}  // namespace quorvel_core::models::toml_reader
