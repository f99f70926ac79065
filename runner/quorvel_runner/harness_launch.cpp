#include "quorvel_runner/harness_launch.hpp"

#include <fmt/format.h>

#include <charconv>

#include "quorvel_runner/harness_ending.hpp"
#include "quorvel_runner/harness_scripts.hpp"

namespace quorvel_runner::python {

namespace {

constexpr std::uint64_t kCompileTimeoutSecs = 30;

// Compiled exactly as `-c` compiles its text, so that file names and line
// numbers in tracebacks stay what they are when the text itself is passed.
constexpr std::string_view kCompiler = R"(import marshal, sys
data = sys.stdin.buffer.read()
head, _, texts = data.partition(b"\n")
split = int(head)
for text in (texts[:split], texts[split:]):
    code = marshal.dumps(compile(text.decode(), "<string>", "exec", dont_inherit=True))
    sys.stdout.buffer.write(b"%d\n" % len(code) + code)
)";

// Runs the compiled harness in the __main__ namespace that `-c` gives, taking
// no name of its own there; the payload follows the code on standard input.
constexpr std::string_view kLoader = "exec(__import__('marshal').loads(__import__('sys').stdin.buffer.read({})))";

// One "<size>\n<bytes>" record of the compiler's output, taken off `rest`.
std::optional<std::string> take_record(std::string_view& rest) {
  const auto newline = rest.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  std::size_t size = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + newline, size);
  if (error != std::errc() || end != rest.data() + newline || size > rest.size() - newline - 1) return std::nullopt;
  std::string record(rest.substr(newline + 1, size));
  rest.remove_prefix(newline + 1 + size);
  return record;
}

}  // namespace

std::shared_ptr<const CompiledHarnesses> compile_harnesses(const PythonExecutor& executor) {
  auto command = executor.sandboxed_cmd();
  command.args = {"-c", std::string(kCompiler)};
  command.input = process::Input::of(fmt::format("{}\n{}{}", harness::function_harness.size(),
                                                 harness::function_harness, harness::case_harness));
  const auto outcome = process::run(command, kCompileTimeoutSecs);
  const auto* exited = std::get_if<process::Exited>(&outcome);
  if (!exited || exited->status.known_failure()) return nullptr;
  std::string_view rest = exited->stdout_bytes;
  auto function_code = take_record(rest);
  auto case_code = take_record(rest);
  if (!function_code || !case_code || !rest.empty()) return nullptr;
  return std::make_shared<const CompiledHarnesses>(std::move(*function_code), std::move(*case_code));
}

process::Command harness_command(const PythonExecutor& executor, HarnessKind kind, std::string payload,
                                 std::size_t chain_cases) {
  auto command = executor.sandboxed_cmd();
  // Only the result channel is read; what student code prints is dropped,
  // but for the end of standard error, which tells how a harness ended that
  // wrote no result.
  command.keep_stdout = false;
  command.keep_stderr = false;
  command.stderr_tail = harness_stderr_tail;
  const bool function = kind == HarnessKind::Function;
  if (executor.compiled_harnesses) {
    const std::string& code =
        function ? executor.compiled_harnesses->function_code : executor.compiled_harnesses->case_code;
    command.args = {"-c", fmt::format(kLoader, code.size())};
    // Put in front of the payload itself, never beside a copy of it: a
    // chain's payload holds every expected value.
    payload.insert(0, code);
  } else {
    command.args = {"-c", std::string(function ? harness::function_harness : harness::case_harness)};
  }
  command.input = process::Input::of(std::move(payload));
  // A chain's streams grow with its cases like its result channel, so that
  // what its cases print costs no more than the same cases run one by one.
  const std::uint64_t limit = executor.file_size_mb * sandbox::mib + (function ? 0 : chain_cases * sandbox::mib);
  command.output_limit = limit;
  command.result_channel_limit = limit;
  return command;
}

}  // namespace quorvel_runner::python
