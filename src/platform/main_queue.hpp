#pragma once

#include <chrono>
#include <functional>

#include "platform/move_only_function.hpp"

namespace zivra::mainQueue {

using Task = MoveOnlyFunction<void()>;

// Runs the task later on the main thread, after the tasks posted before it. Callable from any
// thread. The task is destroyed after it ran, or when the context goes away without running it.
void post(Task task);

// Runs the task on the main context once the delay has passed.
void postAfter(std::chrono::milliseconds delay, Task task);

}  // namespace zivra::mainQueue
