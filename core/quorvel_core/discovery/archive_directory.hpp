// Where an archive's central directory is and where its first records lie,
// found by the zip reader's own rules but read one record at a time, so that
// an archive costs what its first records cost however many it declares.
//
// End records are looked for where the reader looks: in the file's last
// 65,557 bytes (room for the longest comment) after the room for a Zip64
// locator, the earliest first. The first one whose fields the reader accepts
// and whose directory's records, up to the bound, are whole is taken; the
// reader is then shown that directory and no other (archive_view.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

namespace quorvel_core::discovery {

// The fixed part of a central-directory record; its name, extra field and
// comment follow it.
inline constexpr std::size_t directory_record_header_size = 46;

struct DirectoryRecord {
  std::uint64_t offset = 0;  // of the record in the file
  std::uint16_t name_length = 0;
  std::uint16_t extra_length = 0;
};

// What the reader is to be shown: the directory as declared, or, when it
// holds more than the bound, only its first records.
struct ArchiveDirectory {
  std::uint64_t offset = 0;  // of the first record in the file
  std::uint64_t size = 0;    // bytes of records to walk
  std::uint64_t count = 0;   // records to expect
  bool zip64 = false;        // counts and sizes are those of a Zip64 end record
  std::vector<DirectoryRecord> records;  // the records the reader will see, in order
  bool more_records = false;  // records follow `records`; they were not read
};

// The directory, or the zip reader's error code (ZIP_ER_*) for an archive it
// would refuse. At most `max_records` records are read, and the records of
// at most a few end records' directories.
std::expected<ArchiveDirectory, int> read_archive_directory(int fd, std::uint64_t file_size, std::size_t max_records);

}  // namespace quorvel_core::discovery
