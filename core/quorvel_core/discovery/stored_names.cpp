#include "quorvel_core/discovery/stored_names.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string_view>

namespace quorvel_core::discovery {

namespace {

constexpr std::string_view end_signature{"PK\5\6", 4};
constexpr std::string_view zip64_locator_signature{"PK\6\7", 4};
constexpr std::string_view zip64_end_signature{"PK\6\6", 4};
constexpr std::string_view header_signature{"PK\1\2", 4};
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t header_size = 46;
constexpr std::uint64_t max_comment = 0xFFFF;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::optional<std::string> read_at(std::ifstream& file, std::uint64_t offset, std::uint64_t length) {
  std::string bytes(length, '\0');
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file.read(bytes.data(), static_cast<std::streamsize>(length))) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::vector<std::string>> stored_entry_names(const std::filesystem::path& archive) {
  std::ifstream file(archive, std::ios::binary);
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(archive, error);
  if (!file || error || size < end_record_size) return std::nullopt;

  const std::uint64_t tail_start = size - std::min(size, end_record_size + max_comment + zip64_locator_size);
  const auto tail = read_at(file, tail_start, size - tail_start);
  if (!tail) return std::nullopt;
  const auto end_at = tail->rfind(end_signature, tail->size() - end_record_size);
  if (end_at == std::string::npos) return std::nullopt;
  std::uint64_t entries = little_endian(*tail, end_at + 10, 2);
  std::uint64_t directory_size = little_endian(*tail, end_at + 12, 4);
  std::uint64_t directory_offset = little_endian(*tail, end_at + 16, 4);
  if (end_at >= zip64_locator_size &&
      tail->compare(end_at - zip64_locator_size, 4, zip64_locator_signature) == 0) {
    const auto zip64_end = read_at(file, little_endian(*tail, end_at - zip64_locator_size + 8, 8), zip64_end_size);
    if (!zip64_end || !zip64_end->starts_with(zip64_end_signature)) return std::nullopt;
    entries = little_endian(*zip64_end, 32, 8);
    directory_size = little_endian(*zip64_end, 40, 8);
    directory_offset = little_endian(*zip64_end, 48, 8);
  }
  if (directory_offset > size || directory_size > size - directory_offset) return std::nullopt;
  const auto directory = read_at(file, directory_offset, directory_size);
  if (!directory) return std::nullopt;

  std::vector<std::string> names;
  std::string_view rest = *directory;
  for (std::uint64_t i = 0; i < entries; ++i) {
    if (rest.size() < header_size || !rest.starts_with(header_signature)) return std::nullopt;
    const auto name_length = little_endian(rest, 28, 2);
    const auto record_size =
        header_size + name_length + little_endian(rest, 30, 2) + little_endian(rest, 32, 2);
    if (rest.size() < record_size) return std::nullopt;
    names.emplace_back(rest.substr(header_size, name_length));
    rest.remove_prefix(record_size);
  }
  return names;
}

std::string_view name_as_stored(std::string_view reader_name, const std::string* stored) {
  if (!stored || stored->size() != reader_name.size()) return reader_name;
  for (std::size_t i = 0; i < reader_name.size(); ++i) {
    const char byte = (*stored)[i] == '\0' ? ' ' : (*stored)[i];
    if (byte != reader_name[i]) return reader_name;
  }
  return *stored;
}

}  // namespace quorvel_core::discovery
