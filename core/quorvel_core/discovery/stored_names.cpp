#include "quorvel_core/discovery/stored_names.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>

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
// A real archive has one end record; a few more may sit in a comment. Each
// candidate costs a read of its directory, so beyond this many none is read.
constexpr std::size_t max_end_records = 8;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::optional<std::string> read_at(std::ifstream& file, std::uint64_t offset, std::uint64_t length) {
  std::string bytes(length, '\0');
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file.read(bytes.data(), static_cast<std::streamsize>(length))) return std::nullopt;
  return bytes;
}

struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Where the end record at `at` in `tail` (which starts at `tail_start` in the
// file) puts its directory, when the reader would accept its fields: a single
// disk, equal entry counts, a comment that fits in the file, and a directory
// that ends before the record.
std::optional<DirectoryPlace> directory_place(std::ifstream& file, std::string_view tail, std::size_t at,
                                              std::uint64_t tail_start) {
  if (little_endian(tail, at + 20, 2) > tail.size() - at - end_record_size) return std::nullopt;
  DirectoryPlace place;
  if (at >= zip64_locator_size && tail.substr(at - zip64_locator_size, 4) == zip64_locator_signature) {
    const auto zip64_end = read_at(file, little_endian(tail, at - zip64_locator_size + 8, 8), zip64_end_size);
    if (!zip64_end || !zip64_end->starts_with(zip64_end_signature) ||
        little_endian(*zip64_end, 24, 8) != little_endian(*zip64_end, 32, 8)) {
      return std::nullopt;
    }
    place = {little_endian(*zip64_end, 48, 8), little_endian(*zip64_end, 40, 8)};
  } else {
    if (little_endian(tail, at + 4, 4) != 0 || little_endian(tail, at + 8, 2) != little_endian(tail, at + 10, 2)) {
      return std::nullopt;
    }
    place = {little_endian(tail, at + 16, 4), little_endian(tail, at + 12, 4)};
  }
  const std::uint64_t end_at = tail_start + at;
  if (place.offset > end_at || place.size > end_at - place.offset) return std::nullopt;
  return place;
}

// The names of the records filling the directory, as the reader walks it: to
// its last byte, whatever count the end record gives; or to its
// `max_records`th record, read one at a time so that the rest costs nothing.
std::optional<std::vector<std::string>> directory_names(std::ifstream& file, DirectoryPlace place,
                                                        std::size_t max_records) {
  std::vector<std::string> names;
  std::uint64_t at = 0;
  while (at < place.size && names.size() < max_records) {
    if (place.size - at < header_size) return std::nullopt;
    const auto header = read_at(file, place.offset + at, header_size);
    if (!header || !header->starts_with(header_signature)) return std::nullopt;
    const auto name_length = little_endian(*header, 28, 2);
    const auto record_size =
        header_size + name_length + little_endian(*header, 30, 2) + little_endian(*header, 32, 2);
    if (place.size - at < record_size) return std::nullopt;
    auto name = read_at(file, place.offset + at + header_size, name_length);
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
    at += record_size;
  }
  return names;
}

// `stored` shown as the reader shows it: every NUL byte a space.
bool shows_as(std::string_view stored, std::string_view reader_name) {
  return std::ranges::equal(stored, reader_name, [](char s, char r) { return (s == '\0' ? ' ' : s) == r; });
}

}  // namespace

StoredDirectories stored_directories(const std::filesystem::path& archive, std::size_t max_records) {
  std::ifstream file(archive, std::ios::binary);
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(archive, error);
  if (!file || error || size < end_record_size) return {};

  const std::uint64_t tail_start = size - std::min(size, end_record_size + max_comment + zip64_locator_size);
  const auto tail = read_at(file, tail_start, size - tail_start);
  if (!tail) return {};
  StoredDirectories directories;
  std::size_t candidates = 0;
  for (auto at = tail->find(end_signature); at != std::string::npos && at + end_record_size <= tail->size();
       at = tail->find(end_signature, at + 1)) {
    const auto place = directory_place(file, *tail, at, tail_start);
    if (!place) continue;
    if (++candidates > max_end_records) return {};
    if (auto names = directory_names(file, *place, max_records)) directories.push_back(std::move(*names));
  }
  return directories;
}

std::optional<std::string_view> name_as_stored(std::string_view reader_name, std::size_t index,
                                               const StoredDirectories& directories) {
  std::optional<std::string_view> name;
  for (const auto& names : directories) {
    if (index >= names.size() || !shows_as(names[index], reader_name)) continue;
    if (names[index].find('\0') != std::string::npos) return names[index];
    name = reader_name;
  }
  return name;
}

}  // namespace quorvel_core::discovery
