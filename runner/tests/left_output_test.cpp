#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_test_support.hpp"
#include "quorvel_runner/process/left_output.hpp"

namespace {

using quorvel_runner::process::LeftOutput;
using quorvel_runner::process::UniqueFd;

// Each adopted pipe costs the grading process a descriptor: past the bound a
// pipe is closed at once, and its writer learns so at its next write. Within
// it, more than a pipe holds is written without stalling.
TEST(LeftOutput, ReadsBoundedNumberOfPipesAndClosesTheRest) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  const std::size_t fds_before = quorvel_test::open_fd_count();
  {
    std::vector<UniqueFd> writers;
    LeftOutput left;
    for (std::size_t i = 0; i < LeftOutput::most_pipes + 2; ++i) {
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      writers.emplace_back(ends[1]);
      left.adopt(UniqueFd(ends[0]));
    }
    const std::string chunk(1 << 20, 'x');
    for (std::size_t i = 0; i < writers.size(); ++i) {
      const bool within = i < LeftOutput::most_pipes;
      const ssize_t written = ::write(writers[i].get(), chunk.data(), within ? chunk.size() : 1);
      if (within) {
        EXPECT_EQ(written, static_cast<ssize_t>(chunk.size())) << i;
      } else {
        EXPECT_EQ(written, -1) << i;
        EXPECT_EQ(errno, EPIPE) << i;
      }
    }
  }
  EXPECT_EQ(quorvel_test::open_fd_count(), fds_before);
  ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
