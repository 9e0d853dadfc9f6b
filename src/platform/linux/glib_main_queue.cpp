#include "platform/linux/glib_main_queue.hpp"

#include <glib.h>

namespace zivra::mainQueue {
namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) {
  delete static_cast<Task*>(data);
}

void attach(GSource* source, Task task, GMainContext* context = g_main_context_default()) {
  // Sources of one priority are dispatched in the order they were attached.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runOnce, new Task(std::move(task)), destroy);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

void post(Task task) {
  attach(g_idle_source_new(), std::move(task));
}

void postAfter(std::chrono::milliseconds delay, Task task) {
  attach(g_timeout_source_new(static_cast<guint>(delay.count())), std::move(task));
}

void postTo(GMainContext* context, Task task) {
  attach(g_idle_source_new(), std::move(task), context);
}

}  // namespace zivra::mainQueue
