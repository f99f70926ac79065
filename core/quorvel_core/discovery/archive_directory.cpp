#include "quorvel_core/discovery/archive_directory.hpp"

#include <zip.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "quorvel_core/discovery/file_bytes.hpp"

namespace quorvel_core::discovery {

namespace {

constexpr std::string_view end_signature{"PK\5\6", 4};
constexpr std::string_view zip64_locator_signature{"PK\6\7", 4};
constexpr std::string_view zip64_end_signature{"PK\6\6", 4};
constexpr std::string_view record_signature{"PK\1\2", 4};
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::uint64_t max_comment = 0xFFFF;
constexpr std::uint64_t search_window = end_size + max_comment + zip64_locator_size;
// A real archive has one end record; a few more may sit in a comment. Each
// one taken costs a read of its directory's first records.
constexpr std::size_t max_read_directories = 8;

// The directory that the end record at `at` in `tail` declares, when the
// reader accepts the record's fields.
std::expected<ArchiveDirectory, int> declared_directory(int fd, std::string_view tail, std::uint64_t tail_start,
                                                        std::size_t at) {
  const std::uint64_t end_at = tail_start + at;
  ArchiveDirectory directory;
  if (at >= zip64_locator_size && tail.substr(at - zip64_locator_size, 4) == zip64_locator_signature) {
    const std::string_view locator = tail.substr(at - zip64_locator_size, zip64_locator_size);
    if (little_endian(locator, 4, 4) != 0) return std::unexpected(ZIP_ER_MULTIDISK);
    const std::uint64_t locator_at = end_at - zip64_locator_size;
    const std::uint64_t zip64_end_at = little_endian(locator, 8, 8);
    if (zip64_end_at > locator_at || locator_at - zip64_end_at < zip64_end_size) {
      return std::unexpected(ZIP_ER_INCONS);
    }
    const auto zip64_end = read_bytes_at(fd, zip64_end_at, zip64_end_size);
    if (!zip64_end) return std::unexpected(ZIP_ER_READ);
    if (!zip64_end->starts_with(zip64_end_signature)) return std::unexpected(ZIP_ER_INCONS);
    if (little_endian(*zip64_end, 24, 8) != little_endian(*zip64_end, 32, 8)) {
      return std::unexpected(ZIP_ER_MULTIDISK);
    }
    directory = {.offset = little_endian(*zip64_end, 48, 8),
                 .size = little_endian(*zip64_end, 40, 8),
                 .count = little_endian(*zip64_end, 32, 8),
                 .zip64 = true};
    if (directory.count > directory.size / directory_record_header_size) return std::unexpected(ZIP_ER_INCONS);
  } else {
    if (little_endian(tail, at + 4, 4) != 0) return std::unexpected(ZIP_ER_MULTIDISK);
    if (little_endian(tail, at + 8, 2) != little_endian(tail, at + 10, 2)) return std::unexpected(ZIP_ER_NOZIP);
    directory = {.offset = little_endian(tail, at + 16, 4),
                 .size = little_endian(tail, at + 12, 4),
                 .count = little_endian(tail, at + 10, 2)};
  }
  if (directory.offset > end_at || directory.size > end_at - directory.offset) {
    return std::unexpected(ZIP_ER_INCONS);
  }
  if (little_endian(tail, at + 20, 2) > tail.size() - at - end_size) return std::unexpected(ZIP_ER_INCONS);
  return directory;
}

// Walks the records as the reader walks them, up to the bound: they must fill
// the directory, and their number must be the count, or, for a 16-bit count,
// the count plus a multiple of 65,536 (how some tools write larger numbers).
std::expected<ArchiveDirectory, int> read_records(int fd, ArchiveDirectory directory, std::size_t max_records) {
  std::uint64_t left = directory.size;
  std::uint64_t expected = directory.count;
  while (left > 0) {
    if (directory.records.size() == expected) {
      if (directory.zip64 || left < directory_record_header_size) break;
      expected += 0x10000;
    }
    if (directory.records.size() == max_records && left >= directory_record_header_size) {
      // The reader is shown the records read so far, and no count to extend.
      directory.more_records = true;
      directory.size -= left;
      directory.count = directory.records.size();
      directory.zip64 = true;
      return directory;
    }
    if (left < directory_record_header_size) return std::unexpected(ZIP_ER_INCONS);
    const std::uint64_t at = directory.offset + (directory.size - left);
    const auto header = read_bytes_at(fd, at, directory_record_header_size);
    if (!header) return std::unexpected(ZIP_ER_READ);
    if (!header->starts_with(record_signature)) return std::unexpected(ZIP_ER_NOZIP);
    const DirectoryRecord record{.offset = at,
                                 .name_length = static_cast<std::uint16_t>(little_endian(*header, 28, 2)),
                                 .extra_length = static_cast<std::uint16_t>(little_endian(*header, 30, 2))};
    const std::uint64_t record_size =
        directory_record_header_size + record.name_length + record.extra_length + little_endian(*header, 32, 2);
    if (record_size > left) return std::unexpected(ZIP_ER_INCONS);
    directory.records.push_back(record);
    left -= record_size;
  }
  if (directory.records.size() != expected || left > 0) return std::unexpected(ZIP_ER_INCONS);
  return directory;
}

}  // namespace

std::expected<ArchiveDirectory, int> read_archive_directory(int fd, std::uint64_t file_size,
                                                            std::size_t max_records) {
  if (file_size < end_size) return std::unexpected(ZIP_ER_NOZIP);
  const std::uint64_t window = std::min(file_size, search_window);
  const std::uint64_t tail_start = file_size - window;
  const auto tail = read_bytes_at(fd, tail_start, static_cast<std::size_t>(window));
  if (!tail) return std::unexpected(ZIP_ER_READ);

  int error = ZIP_ER_NOZIP;
  std::size_t read_directories = 0;
  // In a full window the reader leaves room for a Zip64 locator before the first end record.
  std::size_t from = window == search_window ? zip64_locator_size : 0;
  for (auto at = tail->find(end_signature, from); at != std::string::npos && at + end_size <= tail->size();
       at = tail->find(end_signature, at + 1)) {
    auto declared = declared_directory(fd, *tail, tail_start, at);
    if (!declared) {
      error = declared.error();
      continue;
    }
    if (++read_directories > max_read_directories) return std::unexpected(ZIP_ER_INCONS);
    auto directory = read_records(fd, std::move(*declared), max_records);
    if (directory) return directory;
    error = directory.error();
  }
  return std::unexpected(error);
}

}  // namespace quorvel_core::discovery
