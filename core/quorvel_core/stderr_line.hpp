// Warnings that do not stop the work go to standard error, one complete line
// per message, written in one call so lines of concurrent students never mix.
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
