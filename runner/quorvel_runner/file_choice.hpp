// Which of a student's files a specification means: a name ending with the
// hint wins outright; otherwise names are scored against the hint's stem
// (ignoring numeric prefixes such as "12345_"), with a bonus for a file that
// defines the requested function.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "quorvel_core/models/submission.hpp"

namespace quorvel_runner::python {

// Files whose name is missing or not UTF-8 are never chosen. Equal scores
// keep the given order. Reads the files only when a function is given.
std::optional<quorvel_core::models::StudentFile> find_student_file_with_hint(
    const std::vector<quorvel_core::models::StudentFile>& files, std::string_view hint,
    std::optional<std::string_view> function);

}  // namespace quorvel_runner::python
