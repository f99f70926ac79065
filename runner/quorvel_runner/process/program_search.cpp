/*
 * Expands a bare program name into one path per search-path entry, then picks the first candidate
 * that is an executable regular file.
 */
#include "quorvel_runner/process/program_search.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace quorvel_runner::process {

std::vector<std::string> program_candidates(const std::string& program, const char* search_path) {
  if (program.empty() || program.find('/') != std::string::npos) return {program};
  const std::string_view path = search_path ? search_path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = path.find(':', start);
    // With no colon left, the rest of the path is the last entry; "/bin::/usr/bin" gives /bin,
    // then the empty entry, then /usr/bin.
    const std::string_view dir = path.substr(start, colon == std::string_view::npos ? colon : colon - start);
    // "./" keeps a name found in the working directory a path, never a bare name to search again.
    candidates.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + program);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return candidates;
}

std::optional<std::string> find_program(const std::string& program) {
  for (std::string& candidate : program_candidates(program, ::getenv("PATH"))) {
    struct stat info;
    // stat follows links; directories and other non-regular files are skipped even when access
    // allows X_OK.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return std::move(candidate);
  }
  return std::nullopt;
}

}  // namespace quorvel_runner::process
