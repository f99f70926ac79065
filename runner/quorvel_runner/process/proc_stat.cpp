/*
 * Parses a /proc stat line into its state, parent, group and session, and turns /proc entry names
 * into pids. read_proc_stat makes a single read of at most 1024 bytes into a stack buffer, so it
 * allocates nothing. The fields after the command name are taken in order by next_field and
 * checked by read_number.
 */
#include "quorvel_runner/process/proc_stat.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace quorvel_runner::process {

namespace {

// The next space-separated field of `rest`, taken off it.
std::string_view next_field(std::string_view& rest) {
  // Leading spaces are skipped; when the rest is all spaces, npos is clamped to the size, which
  // leaves rest empty.
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  const std::string_view field = rest.substr(0, rest.find(' '));
  rest.remove_prefix(field.size());
  return field;
}

// Only a whole field parses: an empty field fails, and so does a trailing character, as in "12x".
bool read_number(std::string_view field, pid_t& number) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
  return error == std::errc() && end == field.data() + field.size();
}

}  // namespace

std::optional<ProcStat> read_proc_stat(const char* stat_path) noexcept {
  const int fd = ::open(stat_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 1024> line;
  const ssize_t got = ::read(fd, line.data(), line.size());
  ::close(fd);
  if (got <= 0) return std::nullopt;
  // The command name may hold anything, ')' too: the fields follow its last ')'.
  const std::string_view text(line.data(), static_cast<std::size_t>(got));
  // For "42 (a) b) S 1 42 42", the last ')' ends the name, so rest begins at " S 1".
  const auto name_end = text.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(name_end + 1);
  const std::string_view state = next_field(rest);
  ProcStat stat{};
  if (state.size() != 1 || !read_number(next_field(rest), stat.parent) || !read_number(next_field(rest), stat.group) ||
      !read_number(next_field(rest), stat.session))
    return std::nullopt;
  stat.state = state.front();
  return stat;
}

std::optional<ProcStat> read_proc_stat(pid_t pid) noexcept {
  std::array<char, 32> path;
  std::snprintf(path.data(), path.size(), "/proc/%d/stat", static_cast<int>(pid));
  return read_proc_stat(path.data());
}

std::optional<pid_t> pid_of_entry(const dirent& entry) noexcept {
  pid_t pid = 0;
  const std::string_view name = entry.d_name;
  // Names such as "." or "self" fail to parse, and a zero or negative number is refused.
  if (!read_number(name, pid) || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace quorvel_runner::process
