/*
 * Reads exact byte ranges with pread and decodes little-endian fields.
 */
#include "quorvel_core/discovery/file_bytes.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace quorvel_core::discovery {

std::optional<std::string> read_bytes_at(int fd, std::uint64_t offset, std::size_t length) {
  // Refuses a range whose end would pass the largest off_t, before allocating.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - length) return std::nullopt;
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // A zero read means the file ends before offset+length; the partial bytes are dropped.
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  // Builds from the highest byte down: bytes 34 12 at width 2 give 0x1234; at+width must lie
  // within bytes, which is not checked.
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace quorvel_core::discovery
