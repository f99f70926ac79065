// Warnings that do not stop the work go to standard error, one complete line
// per message, written in one call so lines of concurrent students never mix.
// Names and texts that come from submissions go into a line through
// `line_text`, so that none can break the line or reach the terminal raw.
// A thread may route its lines elsewhere for a while: a worker hands them to
// the thread that owns the run, which writes them unless the run was stopped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvel_core {

// Writes `message` followed by a newline, or hands it to the calling
// thread's route when one is in place.
void write_stderr_line(std::string_view message);

// `bytes` as text within one line: every ill-formed part of UTF-8 becomes
// U+FFFD, and every control character (C0, DEL, C1) and line or paragraph
// separator is written as an escape: \t, \n, \r, else \xNN or \uNNNN.
std::string line_text(std::string_view bytes);

using StderrLineSink = std::function<void(std::string message)>;

// Sends the calling thread's lines to `sink` for the scope's life.
class StderrLineRoute {
 public:
  explicit StderrLineRoute(StderrLineSink sink);
  ~StderrLineRoute();
  StderrLineRoute(const StderrLineRoute&) = delete;
  StderrLineRoute& operator=(const StderrLineRoute&) = delete;

 private:
  StderrLineSink sink_;
  const StderrLineSink* previous_;
};

}  // namespace quorvel_core
