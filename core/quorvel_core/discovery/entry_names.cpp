/*
 * Turns a directory record's name bytes into text: read_entry_name reads the stored name and extra
 * fields in one read just after the fixed record header, and entry_name_text takes the first
 * usable reading.
 */
#include "quorvel_core/discovery/entry_names.hpp"

#include <zlib.h>

#include "quorvel_core/discovery/file_bytes.hpp"
#include "quorvel_core/text/cp437.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_core::discovery {

namespace {

constexpr std::uint64_t unicode_path_tag = 0x7075;

// The Unicode Path field's name: version 1, then the CRC-32 of the stored
// name it stands for, then the name in UTF-8. A field written for another
// stored name (one renamed since) does not count.
std::optional<std::string_view> unicode_path(std::string_view stored, std::string_view extra_fields) {
  // Walks fields as a 2-byte tag, a 2-byte length and data; fewer than 4 bytes left ends the walk,
  // and a field whose length runs past the end ends it with no name.
  while (extra_fields.size() >= 4) {
    const std::uint64_t tag = little_endian(extra_fields, 0, 2);
    const std::size_t length = little_endian(extra_fields, 2, 2);
    const std::string_view data = extra_fields.substr(4, length);
    if (data.size() < length) return std::nullopt;
    if (tag == unicode_path_tag && data.size() >= 5 && data[0] == 1) {
      // A version-1 field whose CRC differs from the stored name's, or whose name is not UTF-8, is
      // passed over for the next field.
      const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size()));
      const std::string_view name = data.substr(5);
      if (little_endian(data, 1, 4) == crc && text::is_valid_utf8(name)) return name;
    }
    extra_fields.remove_prefix(4 + length);
  }
  return std::nullopt;
}

}  // namespace

std::string entry_name_text(std::string_view stored, std::string_view extra_fields) {
  if (const auto name = unicode_path(stored, extra_fields)) return std::string(*name);
  if (text::is_valid_utf8(stored)) return std::string(stored);
  return text::cp437_to_utf8(stored);
}

std::optional<EntryName> read_entry_name(int fd, const DirectoryRecord& record) {
  auto bytes = read_bytes_at(fd, record.offset + directory_record_header_size, record.name_length + record.extra_length);
  if (!bytes) return std::nullopt;
  const std::string_view stored = std::string_view(*bytes).substr(0, record.name_length);
  std::string text = entry_name_text(stored, std::string_view(*bytes).substr(record.name_length));
  // The buffer is trimmed to the name bytes only after text was built from views into the whole
  // buffer.
  bytes->resize(record.name_length);
  return EntryName{std::move(*bytes), std::move(text)};
}

}  // namespace quorvel_core::discovery
