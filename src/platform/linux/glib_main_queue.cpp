#include "platform/linux/glib_main_queue.hpp"

#include <glib.h>

#include "platform/linux/glib_handles.hpp"

namespace zivra::mainQueue {
namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) {
  delete static_cast<Task*>(data);
}

// The context keeps the attached source; this reference goes once it is attached.
void attach(GSourcePtr source, Task task, GMainContext* context = g_main_context_default()) {
  // Sources of one priority are dispatched in the order they were attached.
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), runOnce, new Task(std::move(task)), destroy);
  g_source_attach(source.get(), context);
}

}  // namespace

void post(Task task) {
  attach(GSourcePtr(g_idle_source_new()), std::move(task));
}

void postAfter(std::chrono::milliseconds delay, Task task) {
  attach(GSourcePtr(g_timeout_source_new(static_cast<guint>(delay.count()))), std::move(task));
}

void postTo(GMainContext* context, Task task) {
  attach(GSourcePtr(g_idle_source_new()), std::move(task), context);
}

}  // namespace zivra::mainQueue
