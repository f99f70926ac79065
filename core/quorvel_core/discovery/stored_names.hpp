// Entry names exactly as an archive's central directory stores them. The zip
// reader hands out names with every NUL byte turned into a space; these bytes
// let unpacking refuse such names instead of writing the altered ones.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel_core::discovery {

// The names in central-directory order, or none when the directory cannot be
// located or walked to its end.
std::optional<std::vector<std::string>> stored_entry_names(const std::filesystem::path& archive);

// The stored form of the name the reader gave, when `stored` is that same
// name with its NUL bytes intact; otherwise the reader's name.
std::string_view name_as_stored(std::string_view reader_name, const std::string* stored);

}  // namespace quorvel_core::discovery
