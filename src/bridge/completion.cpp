#include "bridge/completion.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/main_queue.hpp"

namespace zivra {

Completion::Completion(std::string id, std::weak_ptr<ReplyTarget> target)
    : id_(std::move(id)), target_(std::move(target)) {}

Completion::Completion(Completion&& other) noexcept
    : id_(std::move(other.id_)),
      target_(std::move(other.target_)),
      settled_(std::exchange(other.settled_, true)) {}

Completion& Completion::operator=(Completion&& other) noexcept {
  id_ = std::move(other.id_);
  target_ = std::move(other.target_);
  settled_ = std::exchange(other.settled_, true);
  return *this;
}

void Completion::operator()(Outcome outcome) {
  if (settled_) {
    std::fputs("zivra: a bridge call was answered twice\n", stderr);
    std::abort();
  }
  settled_ = true;
  mainQueue::post([id = id_, target = target_, outcome = std::move(outcome)] {
    if (auto receiver = target.lock()) receiver->reply(id, outcome);
  });
}

}  // namespace zivra
