/*
 * Writes one-line warnings to standard error, or hands them to a per-thread route, and escapes
 * untrusted bytes into single-line text. Routes nest: each StderrLineRoute remembers the route it
 * replaced and restores it when destroyed, so routes must end in the reverse order they were made.
 */
#include "quorvel_core/stderr_line.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "quorvel_core/text/utf8.hpp"

namespace quorvel_core {

namespace {

thread_local const StderrLineSink* route = nullptr;

// Characters that move the cursor, end a line for a reader of lines, or start
// a terminal control sequence.
bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

void write_stderr_line(std::string_view message) {
  if (route) {
    (*route)(std::string(message));
    return;
  }
  // The newline is joined to the message before the single fwrite, so the whole line goes out in
  // one call.
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

StderrLineRoute::StderrLineRoute(StderrLineSink sink) : sink_(std::move(sink)), previous_(route) { route = &sink_; }

StderrLineRoute::~StderrLineRoute() { route = previous_; }

std::string line_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const text::CodePoint point = text::decode_at(bytes);
    if (!point.valid) {
      text += "\xEF\xBF\xBD";
    } else if (!needs_escape(point.value)) {
      text.append(bytes.substr(0, point.length));
    } else if (point.value == '\t') {
      text += "\\t";
    } else if (point.value == '\n') {
      text += "\\n";
    } else if (point.value == '\r') {
      text += "\\r";
    } else if (point.value <= 0xFF) {
      text += fmt::format("\\x{:02x}", static_cast<unsigned>(point.value));
    } else {
      text += fmt::format("\\u{:04x}", static_cast<unsigned>(point.value));
    }
    bytes.remove_prefix(point.length);
  }
  return text;
}

}  // namespace quorvel_core
