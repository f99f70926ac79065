/*
 * Counts how many more descriptors the process can open, by reading the soft RLIMIT_NOFILE and
 * counting the entries of /proc/self/fd below it, then divides what is left after the run's and
 * the host's reserve among workers.
 */
#include "quorvel_runner/orchestrator/descriptor_budget.hpp"

#include <errno.h>
#include <sys/resource.h>

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <string_view>

#include "quorvel_runner/process/proc_stat.hpp"

namespace quorvel_runner::orchestrator {

namespace {

// The descriptor a /proc/self/fd entry names; none for "." and "..".
std::optional<std::size_t> descriptor_of_entry(const dirent& entry) {
  const std::string_view name = entry.d_name;
  std::size_t fd = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
  // A name with anything but digits, such as "." or "..", names no descriptor.
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return fd;
}

}  // namespace

std::optional<DescriptorRoom> descriptor_room() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  // A limit that is unlimited or wider than size_t counts as the largest size_t.
  const std::size_t soft = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > std::numeric_limits<std::size_t>::max()
                               ? std::numeric_limits<std::size_t>::max()
                               : static_cast<std::size_t>(limit.rlim_cur);
  const process::DirHandle listing = process::open_dir("/proc/self/fd");
  if (!listing) {
    // Not even the listing could be opened: no descriptor is free.
    if (errno == EMFILE) return DescriptorRoom{soft, 0};
    return std::nullopt;
  }
  // The listing's own descriptor closes once the count ends, so it is not counted as taken.
  const auto listing_fd = static_cast<std::size_t>(::dirfd(listing.get()));
  std::size_t open = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const auto fd = descriptor_of_entry(*entry);
    if (fd && *fd != listing_fd && *fd < soft) ++open;
  }
  // Each counted descriptor is distinct and below soft, so this cannot wrap.
  return DescriptorRoom{soft, soft - open};
}

std::size_t workers_within(std::size_t free) {
  constexpr std::size_t reserve = kRunDescriptors + kHostDescriptors;
  // The reserve is 8: with 8 or fewer free, no worker fits.
  return free > reserve ? (free - reserve) / kDescriptorsPerWorker : 0;
}

std::string too_few_descriptors_text(const DescriptorRoom& room) {
  return fmt::format(
      "Too few free file descriptors to grade: the soft limit of {} open files (ulimit -n) leaves {} free, and one "
      "student at a time needs {}",
      room.soft_limit, room.free, kDescriptorsForOneWorker);
}

}  // namespace quorvel_runner::orchestrator
