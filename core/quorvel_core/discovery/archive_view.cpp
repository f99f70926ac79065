/*
 * Presents an archive file to the zip reader as a custom source: the file's bytes, read with pread
 * through the descriptor, followed by end records built once from the chosen ArchiveDirectory.
 * open_archive_view allocates a View, wraps it in a function source whose callback serves open,
 * read, seek, tell, stat and error commands from the view's position, and opens the archive
 * read-only from that source. From then on the source owns the View: the FREE command finalises
 * its error and deletes it.
 */
#include "quorvel_core/discovery/archive_view.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace quorvel_core::discovery {

namespace {

// Zeros between the file and our end records: more than the reader searches
// (its longest comment, an end record and a Zip64 locator).
constexpr std::size_t gap = 0x10000 + 64;

// Writes the low `width` bytes of value, least significant first; e.g. 0x0102 at width 2 gives
// bytes 02 01, and bits above width*8 are dropped.
void append_little_endian(std::string& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// What follows the file: [Zip64 end record] gap [Zip64 locator] end record.
std::string end_records(std::uint64_t file_size, const ArchiveDirectory& directory) {
  std::string bytes;
  // The Zip64 end record comes first, at offset file_size, which is where the locator below
  // points.
  if (directory.zip64) {
    bytes.append("PK\6\6", 4);
    append_little_endian(bytes, 44, 8);  // size of the rest of this record
    append_little_endian(bytes, 45, 2);  // version made by
    append_little_endian(bytes, 45, 2);  // version needed
    append_little_endian(bytes, 0, 4);   // this disk
    append_little_endian(bytes, 0, 4);   // disk of the directory
    append_little_endian(bytes, directory.count, 8);
    append_little_endian(bytes, directory.count, 8);
    append_little_endian(bytes, directory.size, 8);
    append_little_endian(bytes, directory.offset, 8);
  }
  // The file's own last bytes end up at least gap bytes before the end record, so the reader's
  // backward search ends inside the zeros.
  bytes.append(gap, '\0');
  if (directory.zip64) {
    bytes.append("PK\6\7", 4);
    append_little_endian(bytes, 0, 4);          // disk of the Zip64 end record
    append_little_endian(bytes, file_size, 8);  // where it is
    append_little_endian(bytes, 1, 4);          // disks in all
  }
  const bool zip64 = directory.zip64;
  bytes.append("PK\5\6", 4);
  append_little_endian(bytes, 0, 4);  // this disk, disk of the directory
  // With Zip64 the classic fields hold all-ones markers and the real values come from the Zip64
  // record; e.g. 70000 entries appear as 0xFFFF here and 70000 there.
  append_little_endian(bytes, zip64 ? 0xFFFF : directory.count, 2);
  append_little_endian(bytes, zip64 ? 0xFFFF : directory.count, 2);
  append_little_endian(bytes, zip64 ? 0xFFFFFFFF : directory.size, 4);
  append_little_endian(bytes, zip64 ? 0xFFFFFFFF : directory.offset, 4);
  append_little_endian(bytes, 0, 2);  // comment length
  return bytes;
}

// State of one source: the descriptor, which is never closed here, the file's size, the built tail
// and a read position over both.
struct View {
  int fd;
  std::uint64_t file_size;
  std::string end_records;
  std::uint64_t position = 0;
  // Filled on failure and handed back through the ZIP_SOURCE_ERROR command.
  zip_error_t error;

  std::uint64_t size() const { return file_size + end_records.size(); }

  // Up to `length` bytes at the position; 0 at the end, -1 on a failed read.
  zip_int64_t read(char* data, std::uint64_t length) {
    // Clamps the request to what is left; at or past the end the length becomes 0 and read returns
    // 0.
    length = std::min(length, size() - std::min(position, size()));
    std::uint64_t done = 0;
    // File part first, by pread at absolute offsets, so the descriptor's own file position is
    // neither used nor moved.
    while (done < length && position + done < file_size) {
      const std::uint64_t wanted = std::min(length - done, file_size - (position + done));
      const ssize_t got = ::pread(fd, data + done, wanted, static_cast<off_t>(position + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        zip_error_set(&error, ZIP_ER_READ, errno);
        return -1;
      }
      if (got == 0) {  // the file is shorter than it was
        position += done;
        return static_cast<zip_int64_t>(done);
      }
      done += static_cast<std::uint64_t>(got);
    }
    // The rest comes from the tail; e.g. file_size 1000, position 990, length 20: 10 bytes from
    // the file, then from = 0 and 10 bytes of end_records.
    if (done < length) {
      const std::uint64_t from = position + done - file_size;
      std::memcpy(data + done, end_records.data() + from, length - done);
      done = length;
    }
    position += done;
    return static_cast<zip_int64_t>(done);
  }
};

// Dispatches each reader command onto the View given as user data.
zip_int64_t view_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& view = *static_cast<View*>(state);
  switch (command) {
    // Every open rewinds to the start of the combined bytes.
    case ZIP_SOURCE_OPEN:
      view.position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return view.read(static_cast<char*>(data), length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    // Only the size is marked valid, and it is the combined size, so the tail counts as part of
    // the archive.
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &view.error);
      if (!stat) return -1;
      zip_stat_init(stat);
      stat->size = view.size();
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&view.error, data, length);
    // After this the state pointer is gone; no other command may follow.
    case ZIP_SOURCE_FREE:
      zip_error_fini(&view.error);
      delete &view;
      return 0;
    // Turns the seek arguments into an absolute position within the combined size, or fails with
    // the error set.
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t position = zip_source_seek_compute_offset(
          view.position, view.size(), data, length, &view.error);
      if (position < 0) return -1;
      view.position = static_cast<std::uint64_t>(position);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(view.position);
    // Any command not listed here reaches default and fails with ZIP_ER_OPNOTSUPP.
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&view.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

std::expected<Archive, int> open_archive_view(int fd, std::uint64_t file_size, const ArchiveDirectory& directory) {
  auto* view = new View{.fd = fd, .file_size = file_size, .end_records = end_records(file_size, directory)};
  zip_error_init(&view->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(view_callback, view, &error);
  // No source owns the view yet, so it is released here.
  if (!source) {
    zip_error_fini(&view->error);
    delete view;
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return std::unexpected(code);
  }
  // The code is taken before the check because error is finalised on both paths.
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);  // frees the view too
    return std::unexpected(code);
  }
  return archive;
}

}  // namespace quorvel_core::discovery
