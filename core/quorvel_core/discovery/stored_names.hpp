// Entry names exactly as an archive's central directories store them. The zip
// reader hands out names with every NUL byte turned into a space; these bytes
// let unpacking refuse such names instead of writing the altered ones.
//
// The reader takes one of the end records in the archive's last 64 KiB whose
// fields and directory it accepts (the earliest, unless a later one looks more
// consistent), and that record's comment need not reach the end of the file.
// Rather than guess which, every directory it could take is read, and a name
// the reader shows with a space is trusted only when none of them holds a NUL
// there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel_core::discovery {

// Each directory's names, in central-directory order.
using StoredDirectories = std::vector<std::vector<std::string>>;

// Every central directory the reader could take, each read up to its first
// `max_records` names; empty when none can be read, or when there are too many
// candidates to read them all.
StoredDirectories stored_directories(const std::filesystem::path& archive, std::size_t max_records);

// The name to unpack for entry `index`, which the reader named `reader_name`:
// a stored name holding a NUL byte when any directory has one there (so that
// it is refused), the reader's name when the directories that hold it have
// real spaces only, and none when no directory holds it (a NUL cannot be
// ruled out).
std::optional<std::string_view> name_as_stored(std::string_view reader_name, std::size_t index,
                                               const StoredDirectories& directories);

}  // namespace quorvel_core::discovery
