// Killing the process group of a child, and what ended children left in
// their groups (a setup script's helpers). A group's number stays taken while
// the group has members, whether or not its leader has been reaped: no new
// process can be given that number, so it cannot name another group. Once
// the group has emptied, the number is free again; members are therefore
// killed one by one, each checked while held through its process descriptor.
#pragma once

#include <sys/types.h>

#include <vector>

namespace quorvel_runner::process {

// SIGKILL to the group `leader` led: at once while the leader still holds its
// pid (`leader_pidfd` reaches it, a zombie too), else only when no process has
// taken the number since; failures ignored.
void kill_group_of(pid_t leader, int leader_pidfd);

// Whether process group `group` has a member, a zombie one too.
bool group_has_members(pid_t group);

// SIGKILL to every live member of `groups` that is in the grading process's
// session (where every group our children make lies), one by one: each is
// held by its process descriptor and looked at again before it is signalled.
// The groups' leaders must have been reaped: a group whose number a process
// holds as its pid has emptied and been made anew by that process, and is
// left alone.
// Repeated until a look at every process finds no member not signalled yet,
// so that what a member started meanwhile goes too. Holds one descriptor at
// a time. Never throws: when memory runs out, what was found is signalled.
void kill_members_of(std::vector<pid_t> groups) noexcept;

}  // namespace quorvel_runner::process
