#pragma once

#include <chrono>
#include <functional>

// GLib's context type, declared here so the header stays free of GLib.
typedef struct _GMainContext GMainContext;

namespace zivra::mainQueue {

using Task = std::move_only_function<void()>;

// Runs the task later on the thread of the GLib default main context, after the tasks posted
// before it. Callable from any thread. The task is destroyed after it ran, or when the
// context goes away without running it.
void post(Task task);

// Runs the task on the main context once the delay has passed.
void postAfter(std::chrono::milliseconds delay, Task task);

// The same posting onto another context, for a loop of its own. The task is destroyed when
// it has run, or with the context if the context goes away first.
void postTo(GMainContext* context, Task task);

}  // namespace zivra::mainQueue
