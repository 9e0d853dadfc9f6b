#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.hpp"
#include "platform/json.hpp"
#include "platform/move_only_function.hpp"

namespace zivra {

// What an action finishes with: a JSON value or an error.
using Outcome = Result<json::Value>;

// The receiver of answers on the main thread: it turns an outcome into the reply call.
class ReplyTarget {
 public:
  virtual ~ReplyTarget() = default;
  virtual void reply(const std::string& id, const Outcome& outcome) = 0;
};

// The reply completion of one accepted bridge message. Move-only and called at most once,
// from any thread; the answer always travels through a later task on the main queue, and is
// dropped when the target no longer exists. It holds only a weak reference to the target.
class Completion {
 public:
  Completion(std::string id, std::weak_ptr<ReplyTarget> target);
  // A moved-from completion is spent: it can no longer settle anything.
  Completion(Completion&& other) noexcept;
  Completion& operator=(Completion&& other) noexcept;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() = default;

  // Settles the call. Calling a completion twice is a bug and aborts.
  void operator()(Outcome outcome);

  // A second completion for the same call that answers only when no other completion of the
  // call has: the dispatcher's last word when an owner throws after it took the call.
  Completion twin() const;

  const std::string& id() const { return id_; }
  bool spent() const { return settled_; }
  // Whether this completion or a twin has answered.
  bool answered() const { return answered_->load(); }

 private:
  Completion(std::string id, std::weak_ptr<ReplyTarget> target,
             std::shared_ptr<std::atomic<bool>> answered);

  std::string id_;
  std::weak_ptr<ReplyTarget> target_;
  std::shared_ptr<std::atomic<bool>> answered_;
  bool settled_ = false;
};

// An internal continuation that receives an outcome, such as a network client's callback.
using Done = MoveOnlyFunction<void(Outcome)>;

}  // namespace zivra
