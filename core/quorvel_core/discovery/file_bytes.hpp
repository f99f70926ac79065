// Bytes of an open file at a given offset, read whole or not at all: what an
// archive's records point at is read where they say, never past the file's
// end, and never through a shared file position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel_core::discovery {

// `length` bytes from `offset`, or none when the file holds fewer there.
std::optional<std::string> read_bytes_at(int fd, std::uint64_t offset, std::size_t length);

// The unsigned little-endian field of `width` bytes at `at`.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width);

}  // namespace quorvel_core::discovery
