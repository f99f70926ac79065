// Unpacking of the zip archives found directly in a submission directory D
// into D/.quorvel_extracted/<archive stem>/, one flat directory per archive.
//
// Unpacking is defensive and never fails as a whole: unsafe names, hidden
// names and existing files are skipped, fixed limits bound each archive, and
// problems are "[WARN] ..." lines on standard error. Archive directories stay
// on disk; a non-empty one is reused as it is by later calls.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvel_core::discovery {

inline constexpr std::string_view extraction_dir_name = ".quorvel_extracted";

// The archive directories of D's archives, in the order the archives were met.
std::vector<std::filesystem::path> extract_archives(const std::filesystem::path& root);

}  // namespace quorvel_core::discovery
