#include "protocol/completion.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/failure.hpp"
#include "base/main_queue.hpp"

namespace zivra {

struct Completion::Call {
  Call(std::string callID, std::weak_ptr<ReplyTarget> replyTarget)
      : id(std::move(callID)), target(std::move(replyTarget)) {}

  const std::string id;
  const std::weak_ptr<ReplyTarget> target;
  // Set by whoever answers first: a completion or the last word.
  std::atomic<bool> answered{false};
};

namespace {

void deliver(ReplyTarget& receiver, const std::string& id, const Outcome& outcome) {
  receiver.reply(id, outcome);
}

void deliver(ReplyTarget& receiver, const std::string& id, const JsonText& value) {
  receiver.replyWithText(id, value);
}

// Claims the call's one answer and posts it.
template <class Answer>
void answer(std::shared_ptr<Completion::Call> call, Answer settled) {
  if (call->answered.exchange(true)) return;
  mainQueue::post([call = std::move(call), settled = std::move(settled)] {
    if (auto receiver = call->target.lock()) deliver(*receiver, call->id, settled);
  });
}

}  // namespace

Completion::Completion(std::string id, std::weak_ptr<ReplyTarget> target)
    : call_(std::make_shared<Call>(std::move(id), std::move(target))) {}

Completion::Completion(Completion&& other) noexcept : call_(std::move(other.call_)) {}

Completion& Completion::operator=(Completion&& other) noexcept {
  if (this != &other) {
    answerDropped();
    call_ = std::move(other.call_);
  }
  return *this;
}

Completion::~Completion() {
  answerDropped();
}

void ReplyTarget::replyWithText(const std::string& id, const JsonText& value) {
  auto read = json::parse(value.text);
  if (read) {
    reply(id, std::move(*read));
  } else {
    reply(id, std::unexpected(Failure(messages::operationFailed)));
  }
}

void Completion::operator()(Outcome outcome) {
  settle(std::move(outcome));
}

void Completion::operator()(JsonText value) {
  settle(std::move(value));
}

template <class Answer>
void Completion::settle(Answer settled) {
  if (!call_) {
    std::fputs("zivra: a bridge call was answered twice\n", stderr);
    std::abort();
  }
  answer(std::exchange(call_, nullptr), std::move(settled));
}

void Completion::abandon() && {
  call_.reset();
}

LastWord Completion::lastWord() const {
  return LastWord(call_);
}

void Completion::answerDropped() noexcept {
  auto call = std::exchange(call_, nullptr);
  // Nobody to tell, or already told.
  if (!call || call->answered.load() || call->target.expired()) return;
  // Decided when the task runs, so an answer given meanwhile through the last word (which
  // the dispatcher gives right after an owner threw) is the one the page gets.
  mainQueue::post([call = std::move(call)] {
    if (call->answered.exchange(true)) return;
    if (auto receiver = call->target.lock()) {
      receiver->reply(call->id, std::unexpected(Failure(messages::operationFailed)));
    }
  });
}

void LastWord::operator()(Outcome outcome) {
  if (call_) answer(call_, std::move(outcome));
}

bool LastWord::answered() const {
  return !call_ || call_->answered.load();
}

}  // namespace zivra
