// Unpacking of the zip archives found directly in a submission directory D
// into D/.quorvel_extracted/<archive stem>/, one flat directory per archive.
//
// Unpacking is defensive and never fails as a whole: unsafe names, hidden
// names and existing files are skipped, fixed limits bound each archive (of
// its directory, only the first records are ever read: archive_directory.hpp),
// and problems are "[WARN] ..." lines on standard error. Each archive directory
// appears complete or not at all (staging_dir.hpp); archive directories stay on
// disk, and a non-empty one is reused as it is by later calls.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "quorvel_core/stop_check.hpp"

namespace quorvel_core::discovery {

inline constexpr std::string_view extraction_dir_name = ".quorvel_extracted";

struct Stopped {};  // the caller's StopCheck said stop

// The archive directories of D's archives, in the order the archives were met.
// `should_stop` is asked on the calling thread before each archive and each
// entry; a stop leaves no partly filled archive directory behind.
std::expected<std::vector<std::filesystem::path>, Stopped> extract_archives(const std::filesystem::path& root,
                                                                            const StopCheck& should_stop = {});

}  // namespace quorvel_core::discovery
