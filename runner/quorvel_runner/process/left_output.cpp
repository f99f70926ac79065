/*
 * Keeps adopted pipes read on one thread that starts with the first adopted pipe. adopt hands a
 * pipe over under the mutex and signals an eventfd. drain polls that eventfd together with every
 * held pipe and discards what arrives. A pipe that reaches end of file or a hard error is erased
 * on the next pass, which closes it. The destructor sets stopping_ and signals, so drain leaves
 * its loop and the thread is joined; if drain gives up on its own, ended_ stops any further
 * adoption.
 */
#include "quorvel_runner/process/left_output.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "quorvel_core/engine_thread.hpp"

namespace quorvel_runner::process {

LeftOutput::~LeftOutput() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (reader_.joinable()) reader_.join();
}

void LeftOutput::adopt(UniqueFd pipe) noexcept {
  try {
    const std::lock_guard lock(mutex_);
    // A pipe refused here is closed when `pipe` goes out of scope.
    if (stopping_ || ended_ || pipes_.size() >= most_pipes) return;
    if (!wakeup_) {
      const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (event < 0) return;
      wakeup_.reset(event);
    }
    // Started only after the eventfd exists, since drain always polls it as its first entry.
    if (!reader_.joinable()) reader_ = std::thread([this] { drain(); });
    pipes_.push_back(std::move(pipe));
    wake();
  } catch (...) {
    // No memory or no thread: the pipe is closed, as without this reader.
  }
}

void LeftOutput::wake() const noexcept {
  if (!wakeup_) return;
  const std::uint64_t one = 1;
  while (::write(wakeup_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void LeftOutput::drain() noexcept {
  const quorvel_core::EngineThread engine_thread;
  std::array<char, 64 * 1024> discarded;
  std::vector<pollfd> watched;
  std::vector<int> closed;
  try {
    while (true) {
      {
        const std::lock_guard lock(mutex_);
        // Pipes that the previous pass saw end are erased, and so closed, before the new poll list
        // is built.
        std::erase_if(pipes_, [&](const UniqueFd& pipe) { return std::ranges::count(closed, pipe.get()) > 0; });
        if (stopping_) break;
        watched.assign(1, {wakeup_.get(), POLLIN, 0});
        for (const auto& pipe : pipes_) watched.push_back({pipe.get(), POLLIN, 0});
      }
      closed.clear();
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[0].revents != 0) {
        std::uint64_t count;
        // Reading the counter resets it, so the next poll blocks until another wake.
        while (::read(wakeup_.get(), &count, sizeof count) < 0 && errno == EINTR) {
        }
      }
      for (std::size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents == 0) continue;
        const ssize_t got = ::read(watched[i].fd, discarded.data(), discarded.size());
        // EINTR and EAGAIN keep the pipe; end of file or any other error drops it on the next
        // pass.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) closed.push_back(watched[i].fd);
      }
    }
  } catch (...) {
    // No memory for the lists: the pipes are closed below, as without this reader.
  }
  const std::lock_guard lock(mutex_);
  ended_ = true;
  pipes_.clear();
}

}  // namespace quorvel_runner::process
