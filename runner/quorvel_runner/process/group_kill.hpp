// Killing the process group of a child that has ended and been reaped: what
// it left running (a setup script's helper) may still be in it.
#pragma once

#include <sys/types.h>

namespace quorvel_runner::process {

// SIGKILL to the group `leader` led, unless another process has taken the
// leader's number since; failures ignored.
void kill_group_left_by(pid_t leader);

}  // namespace quorvel_runner::process
