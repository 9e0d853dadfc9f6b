#include "support/bridge_calls.hpp"

#include "support/test_support.hpp"

namespace zivra::testing {

class BridgeCalls::Page final : public ReplyTarget {
 public:
  explicit Page(Breach told) : breach(std::move(told)) {}

  void reply(const std::string& id, const Outcome& outcome) override { keep(id, outcome); }

  // An answer given as JSON text is kept as what it reads as, which is what the page gets.
  void replyWithText(const std::string& id, const JsonText& value) override {
    auto read = json::parse(value.text);
    if (!read)
      breach("call " + id + " answered text that is no JSON: " + value.text.substr(0, 200));
    ++withText;
    lastText = value.text;
    keep(id, read ? Outcome(std::move(*read)) : std::unexpected(Error::platform("no JSON")));
  }

  const Breach breach;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::string intake;      // the call whose intake runs now
  bool insideAny = false;  // an intake of any call runs now
  std::vector<std::string> order;
  std::function<void(const std::string&)> observer;
  std::map<std::string, Outcome> answers;
  std::map<std::string, std::chrono::steady_clock::time_point> times;
  int withText = 0;
  std::string lastText;

 private:
  void keep(const std::string& id, Outcome outcome) {
    if (std::this_thread::get_id() != mainThread)
      breach("call " + id + " answered off the main thread");
    if (intake == id) breach("call " + id + " answered from inside its intake");
    if (insideAny) breach("call " + id + " answered from inside the intake");
    times.emplace(id, std::chrono::steady_clock::now());
    const bool first = answers.emplace(id, std::move(outcome)).second;
    if (!first) breach("call " + id + " answered twice");
    order.push_back(id);
    if (observer) observer(id);
  }
};

BridgeCalls::BridgeCalls(Breach breach) : page_(std::make_shared<Page>(std::move(breach))) {}

void BridgeCalls::call(const std::string& id, MoveOnlyFunction<void(Completion)> intake) {
  page_->intake = id;
  intake(Completion(id, page_));
  page_->intake.clear();
}

Completion BridgeCalls::completion(const std::string& id) {
  return Completion(id, page_);
}

Outcome BridgeCalls::await(const std::string& id, std::chrono::milliseconds deadline) {
  const bool came = runMainLoopUntil([&] { return answered(id); }, deadline);
  if (!came) {
    page_->breach("call " + id + " was never answered");
    return std::unexpected(Error::platform("no answer"));
  }
  runMainLoopFor(std::chrono::milliseconds(20));
  return page_->answers.at(id);
}

Outcome BridgeCalls::operator()(MoveOnlyFunction<void(Completion)> intake,
                                std::chrono::milliseconds deadline) {
  const auto id = "call-" + std::to_string(++next_);
  call(id, std::move(intake));
  return await(id, deadline);
}

void BridgeCalls::during(MoveOnlyFunction<void()> intake) {
  page_->insideAny = true;
  intake();
  page_->insideAny = false;
}

std::shared_ptr<ReplyTarget> BridgeCalls::target() const {
  return page_;
}

void BridgeCalls::onAnswer(std::function<void(const std::string&)> observer) {
  page_->observer = std::move(observer);
}

bool BridgeCalls::answered(const std::string& id) const {
  return page_->answers.contains(id);
}

const Outcome& BridgeCalls::answer(const std::string& id) const {
  return page_->answers.at(id);
}

const std::vector<std::string>& BridgeCalls::order() const {
  return page_->order;
}

int BridgeCalls::withText() const {
  return page_->withText;
}

const std::string& BridgeCalls::lastText() const {
  return page_->lastText;
}

std::chrono::steady_clock::time_point BridgeCalls::answeredAt(const std::string& id) const {
  return page_->times.at(id);
}

}  // namespace zivra::testing
