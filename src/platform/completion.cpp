#include "platform/completion.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/main_queue.hpp"

namespace zivra {

Completion::Completion(std::string id, std::weak_ptr<ReplyTarget> target)
    : Completion(std::move(id), std::move(target), std::make_shared<std::atomic<bool>>(false)) {}

Completion::Completion(std::string id, std::weak_ptr<ReplyTarget> target,
                       std::shared_ptr<std::atomic<bool>> answered)
    : id_(std::move(id)), target_(std::move(target)), answered_(std::move(answered)) {}

// The moved-from completion keeps the shared flag, so `answered` stays meaningful on it.
Completion::Completion(Completion&& other) noexcept
    : id_(std::move(other.id_)),
      target_(std::move(other.target_)),
      answered_(other.answered_),
      settled_(std::exchange(other.settled_, true)) {}

Completion& Completion::operator=(Completion&& other) noexcept {
  id_ = std::move(other.id_);
  target_ = std::move(other.target_);
  answered_ = other.answered_;
  settled_ = std::exchange(other.settled_, true);
  return *this;
}

Completion Completion::twin() const {
  return Completion(id_, target_, answered_);
}

void Completion::operator()(Outcome outcome) {
  if (settled_) {
    std::fputs("zivra: a bridge call was answered twice\n", stderr);
    std::abort();
  }
  settled_ = true;
  // A twin may have answered first; the call still gets only one answer.
  if (answered_->exchange(true)) return;
  mainQueue::post([id = id_, target = target_, outcome = std::move(outcome)] {
    if (auto receiver = target.lock()) receiver->reply(id, outcome);
  });
}

}  // namespace zivra
