#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "base/main_queue.hpp"

namespace zivra::testing {

// The main queue the tests' main installs (test_main.cpp): GLib's default main context, until
// a test puts a `ManualMainQueue` in its place.
MainQueue& testMainQueue();

// A main queue the test drains by hand, so that what runs on the main queue runs only when the
// test says: an answer that comes while no task of this queue runs did not come through the
// main queue. While one exists, every post of the program, from any thread, comes to it and
// none to GLib's main context; when it goes, the tasks it never ran are destroyed, and posting
// goes back to GLib. Made, drained and destroyed on the test's main thread, one at a time.
class ManualMainQueue {
 public:
  ManualMainQueue();
  ~ManualMainQueue();
  ManualMainQueue(const ManualMainQueue&) = delete;
  ManualMainQueue& operator=(const ManualMainQueue&) = delete;

  // Runs the tasks posted so far, and those they post, in posting order, on this thread;
  // gives how many ran. Tasks posted with a delay are left for `runDelayed`.
  std::size_t drain();
  // Runs the tasks posted with a delay, shortest delay first, then drains.
  std::size_t runDelayed();
  // Waits until a task is waiting to run (posted from another thread, say) and says whether
  // one came within the deadline.
  bool waitForTask(std::chrono::milliseconds deadline = std::chrono::seconds(90));
  // Tasks waiting to run, without those posted with a delay.
  std::size_t pending() const;
  std::size_t delayed() const;
  // Whether a task of this queue is running now: what a check made from an answer reads.
  bool running() const;

  class Tasks;

 private:
  std::shared_ptr<Tasks> tasks_;
};

}  // namespace zivra::testing
