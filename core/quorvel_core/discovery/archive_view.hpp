// The archive as the zip reader is shown it: the file as it is, followed by an
// end record of our own making that declares the directory we read (all of
// it, or only its first records: archive_directory.hpp). Our end record lies
// more than 64 KiB past the file's last byte, beyond the reach of the
// reader's search, so the reader finds no end record but ours and reads no
// record but those we read. Nothing of the file is changed or copied.
#pragma once

#include <zip.h>

#include <cstdint>
#include <expected>
#include <memory>

#include "quorvel_core/discovery/archive_directory.hpp"

namespace quorvel_core::discovery {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// The archive read through `fd`, which must stay open while the archive is
// in use; or the reader's error code (ZIP_ER_*).
std::expected<Archive, int> open_archive_view(int fd, std::uint64_t file_size, const ArchiveDirectory& directory);

}  // namespace quorvel_core::discovery
