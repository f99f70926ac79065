// Discovery of submissions: unpacks the archives of every root, then reads
// each root and archive directory flat and groups the recognised files by
// student identifier.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvel_core/discovery/archive_extraction.hpp"
#include "quorvel_core/discovery/discovery_error.hpp"
#include "quorvel_core/discovery/language.hpp"
#include "quorvel_core/discovery/student_id.hpp"
#include "quorvel_core/models/submission.hpp"

namespace quorvel_core::discovery {

// `extensions`, when given, admits only files whose extension equals one of
// its entries byte for byte. Each student's list is sorted by path.
// `should_stop` is asked between archives and their entries; when it says
// stop, discovery ends with a Stopped error.
std::expected<models::Submissions, DiscoveryError> discover_submissions(
    const std::vector<std::filesystem::path>& roots, const std::optional<std::vector<std::string>>& extensions,
    const StopCheck& should_stop = {});

}  // namespace quorvel_core::discovery
