/*
 * Wraps a script command so that the embedded launcher runs the file and reports on the result
 * channel. It then parses that one-line report and applies it to the finished run; a report that
 * does not parse leaves the run untouched.
 */
#include "quorvel_runner/script_launch.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <charconv>

#include "quorvel_runner/harness_scripts.hpp"

namespace quorvel_runner::python {

namespace {

// Room for one report line, with plenty to spare.
constexpr std::uint64_t kReportLimit = 4096;

// One space-separated field taken off the front of `rest`.
std::string_view take_field(std::string_view& rest, char end) {
  // With no separator the field is empty, which whole_number rejects, so a report without its
  // final newline fails.
  const auto at = rest.find(end);
  if (at == std::string_view::npos) return {};
  const std::string_view field = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return field;
}

template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "+5", " 5" and "5x" fail, and "-1" fails for std::uint64_t.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A size, or "-" for none; false for anything else.
bool read_size(std::string_view text, std::optional<std::uint64_t>& size) {
  if (text == "-") return true;
  size = whole_number<std::uint64_t>(text);
  return size.has_value();
}

void cut(std::string& bytes, std::optional<std::uint64_t> size) {
  // This only ever shortens: a reported size past what was read keeps everything that was read.
  if (size && *size < bytes.size()) bytes.resize(static_cast<std::size_t>(*size));
}

}  // namespace

process::Command through_launcher(process::Command command, const std::string& file) {
  command.args.insert(command.args.end(), {"-c", std::string(harness::script_launcher), file});
  command.result_channel_limit = kReportLimit;
  return command;
}

std::optional<ScriptEnd> read_script_end(std::string_view channel) {
  std::string_view rest = channel;
  const auto code = whole_number<int>(take_field(rest, ' '));
  // For example, "0 12 -\n" gives exit code 0, standard output cut to 12 bytes and no standard
  // error size.
  if (!code || *code < 0 || *code > 255) return std::nullopt;
  ScriptEnd end{.exit_code = *code};
  if (!read_size(take_field(rest, ' '), end.stdout_size)) return std::nullopt;
  if (!read_size(take_field(rest, '\n'), end.stderr_size)) return std::nullopt;
  if (!rest.empty()) return std::nullopt;
  return end;
}

void apply_script_end(process::Exited& exited) {
  const auto end = read_script_end(exited.result_bytes);
  if (!end) return;
  cut(exited.stdout_bytes, end->stdout_size);
  cut(exited.stderr_bytes, end->stderr_size);
  if (end->stderr_size) exited.stderr_size = std::min(exited.stderr_size, *end->stderr_size);
  // W_EXITCODE builds the wait status of a normal exit; code 3 gives 0x300.
  if (!exited.status.known) exited.status = process::ExitStatus{.wait_status = W_EXITCODE(end->exit_code, 0)};
}

}  // namespace quorvel_runner::python
