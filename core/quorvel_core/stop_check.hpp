// The question long work asks now and then: whether whoever waits for it
// wants it stopped.
#pragma once

#include <functional>

namespace quorvel_core {

// True stops the work at once. It must not throw; an empty one never stops.
using StopCheck = std::function<bool()>;

}  // namespace quorvel_core
