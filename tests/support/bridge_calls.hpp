#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/move_only_function.hpp"
#include "protocol/completion.hpp"

namespace zivra::testing {

// The page's end of bridge calls in a test: a future for each call's answer. It hands out the
// reply completion of a call, as the dispatcher does, and checks what every answer must hold:
// exactly one per call, on the main thread (the thread that made this), never from inside the
// intake that took the call. A breach fails the test where it happens.
class BridgeCalls {
 public:
  // What a breach does: fail the running test, or end a fuzz run as a finding.
  using Breach = std::function<void(const std::string& what)>;

  // How the page's end keeps each answer as it arrives.
  enum class Keeping {
    // As the value the page gets, with every check made at once; a text answer is read as
    // JSON then.
    read,
    // As it came, the checks and the reading left for when the answers are looked at
    // (`take`, `check` and the rest): a benchmark then times its own work and no more.
    asGiven,
    // Only that it came, where and when, the value let go unread: for a benchmark that
    // reads no answer; checked as with `asGiven`.
    arrivalOnly,
    // As the reply line the application writes for the page's engine, which a benchmark
    // times as the application's own work; the line is read back, and checked, later, as
    // with `asGiven`. A refusal reads back as an error with its text.
    asReplyLine,
  };

  // A breach fails the running gtest test (bridge_calls_gtest.cpp).
  BridgeCalls();
  // A breach goes to `breach`: the variant for code that runs without gtest.
  explicit BridgeCalls(Breach breach, Keeping keeping = Keeping::read);

  // Hands the completion of call `id` to `intake`, as the dispatcher hands it to an action's
  // owner, and returns when the intake does.
  void call(const std::string& id, MoveOnlyFunction<void(Completion)> intake);
  // The completion of call `id`, for an intake the test runs by itself.
  Completion completion(const std::string& id);

  // Waits on the main loop for the answer to `id` until the deadline; a call never answered
  // fails loudly. The loop then runs a moment longer, so a second answer shows.
  Outcome await(const std::string& id,
                std::chrono::milliseconds deadline = std::chrono::seconds(90));
  // One call with the next id: the intake, then its answer.
  Outcome operator()(MoveOnlyFunction<void(Completion)> intake,
                     std::chrono::milliseconds deadline = std::chrono::seconds(90));

  // Runs `intake` as the intake of every call: an answer given while it runs fails the test
  // (a dispatcher's receive, which reads the call's id itself).
  template <class Intake>
  void during(Intake&& intake) {
    enter();
    intake();
    leave();
  }
  // The target the completions answer, for code that makes the completions itself.
  std::shared_ptr<ReplyTarget> target() const;
  // Called with each call's id as its answer arrives, for a test that looks at the moment.
  void onAnswer(std::function<void(const std::string&)> observer);

  // Answers that have arrived, checked or not: what a benchmark waits on without reading
  // them.
  std::size_t arrived() const;
  // Makes the checks of the answers kept unchecked (`Keeping`); the accessors below make
  // them too.
  void check();
  // Hands over the answer to `id`, which has come, and keeps no more of it than that it
  // came, so a second answer still fails.
  Outcome take(const std::string& id);
  // The same without reading the answer: its arrival is checked and its value let go.
  void forget(const std::string& id);

  bool answered(const std::string& id) const;
  // The answer to `id`, which has come.
  const Outcome& answer(const std::string& id) const;
  // The calls answered so far, in the order their answers came.
  const std::vector<std::string>& order() const;
  // How many answers came as JSON text (a stored record's own bytes), and the last as it came.
  int withText() const;
  const std::string& lastText() const;
  // When the answer to `id` reached the page.
  std::chrono::steady_clock::time_point answeredAt(const std::string& id) const;

  // The target the completions answer; defined with the calls.
  class Page;

 private:
  void enter();
  void leave();

  std::shared_ptr<Page> page_;
  int next_ = 0;
};

}  // namespace zivra::testing
