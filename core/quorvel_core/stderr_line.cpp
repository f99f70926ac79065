#include "quorvel_core/stderr_line.hpp"

#include <cstdio>
#include <string>

namespace quorvel_core {

namespace {

thread_local const StderrLineSink* route = nullptr;

}  // namespace

void write_stderr_line(std::string_view message) {
  if (route) {
    (*route)(std::string(message));
    return;
  }
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

StderrLineRoute::StderrLineRoute(StderrLineSink sink) : sink_(std::move(sink)), previous_(route) { route = &sink_; }

StderrLineRoute::~StderrLineRoute() { route = previous_; }

}  // namespace quorvel_core
