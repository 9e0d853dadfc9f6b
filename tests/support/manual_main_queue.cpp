#include "support/manual_main_queue.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/installed.hpp"
#include "linux/linux_platform.hpp"

namespace zivra::testing {

class ManualMainQueue::Tasks final : public MainQueue {
 public:
  void post(mainQueue::Task task) override {
    {
      std::lock_guard lock(mutex);
      ready.push_back(std::move(task));
    }
    posted.notify_all();
  }

  void postAfter(std::chrono::milliseconds delay, mainQueue::Task task) override {
    std::lock_guard lock(mutex);
    later.emplace_back(delay, std::move(task));
  }

  std::optional<mainQueue::Task> next() {
    std::lock_guard lock(mutex);
    if (ready.empty()) return std::nullopt;
    auto task = std::move(ready.front());
    ready.pop_front();
    return task;
  }

  mutable std::mutex mutex;
  std::condition_variable posted;
  std::deque<mainQueue::Task> ready;
  std::vector<std::pair<std::chrono::milliseconds, mainQueue::Task>> later;
  bool running = false;  // read and written on the test's main thread only
};

namespace {

[[noreturn]] void stop(const char* why) {
  std::fprintf(stderr, "zivra tests: %s\n", why);
  std::fflush(stderr);
  std::abort();
}

// GLib's queue, or the manual queue of the test that runs now.
class SwitchedMainQueue final : public MainQueue {
 public:
  void post(mainQueue::Task task) override {
    if (auto manual = current()) {
      manual->post(std::move(task));
    } else {
      glibMainQueue().post(std::move(task));
    }
  }

  void postAfter(std::chrono::milliseconds delay, mainQueue::Task task) override {
    if (auto manual = current()) {
      manual->postAfter(delay, std::move(task));
    } else {
      glibMainQueue().postAfter(delay, std::move(task));
    }
  }

  // The poster keeps the queue it found alive while it posts, so a post racing the end of a
  // test's queue lands in that queue, which then destroys the task.
  std::shared_ptr<ManualMainQueue::Tasks> current() {
    std::lock_guard lock(mutex_);
    return manual_;
  }

  std::shared_ptr<ManualMainQueue::Tasks> turn(std::shared_ptr<ManualMainQueue::Tasks> to) {
    std::lock_guard lock(mutex_);
    return std::exchange(manual_, std::move(to));
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<ManualMainQueue::Tasks> manual_;
};

SwitchedMainQueue& switched() {
  // Never destroyed: threads may post until the process ends.
  static auto* queue = new SwitchedMainQueue;
  return *queue;
}

}  // namespace

MainQueue& testMainQueue() {
  return switched();
}

ManualMainQueue::ManualMainQueue() : tasks_(std::make_shared<Tasks>()) {
  if (&installed().mainQueue != &switched()) {
    stop("a manual main queue needs the tests' main, which installs the test main queue");
  }
  if (switched().turn(tasks_)) stop("two manual main queues at once");
}

ManualMainQueue::~ManualMainQueue() {
  switched().turn(nullptr);
  // Destroyed outside the lock: a dropped completion inside a task posts again, to GLib now.
  std::deque<mainQueue::Task> ready;
  std::vector<std::pair<std::chrono::milliseconds, mainQueue::Task>> later;
  {
    std::lock_guard lock(tasks_->mutex);
    ready.swap(tasks_->ready);
    later.swap(tasks_->later);
  }
}

std::size_t ManualMainQueue::drain() {
  std::size_t ran = 0;
  while (auto task = tasks_->next()) {
    tasks_->running = true;
    (*task)();
    tasks_->running = false;
    ++ran;
  }
  return ran;
}

std::size_t ManualMainQueue::runDelayed() {
  std::vector<std::pair<std::chrono::milliseconds, mainQueue::Task>> later;
  {
    std::lock_guard lock(tasks_->mutex);
    later.swap(tasks_->later);
  }
  std::stable_sort(later.begin(), later.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [delay, task] : later) tasks_->post(std::move(task));
  return drain();
}

bool ManualMainQueue::waitForTask(std::chrono::milliseconds deadline) {
  std::unique_lock lock(tasks_->mutex);
  return tasks_->posted.wait_for(lock, deadline, [this] { return !tasks_->ready.empty(); });
}

std::size_t ManualMainQueue::pending() const {
  std::lock_guard lock(tasks_->mutex);
  return tasks_->ready.size();
}

std::size_t ManualMainQueue::delayed() const {
  std::lock_guard lock(tasks_->mutex);
  return tasks_->later.size();
}

bool ManualMainQueue::running() const {
  return tasks_->running;
}

}  // namespace zivra::testing
