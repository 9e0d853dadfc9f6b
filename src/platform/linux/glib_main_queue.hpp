#pragma once

#include <glib.h>

#include "platform/main_queue.hpp"

// The main queue is GLib's default main context; see platform/main_queue.hpp.
namespace zivra::mainQueue {

// The same posting onto another context, for a loop of its own. The task is destroyed when
// it has run, or with the context if the context goes away first.
void postTo(GMainContext* context, Task task);

}  // namespace zivra::mainQueue
