#include "support/bridge_calls.hpp"

#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <variant>

#include "protocol/reply.hpp"
#include "support/test_support.hpp"

namespace zivra::testing {

namespace {

constexpr std::string_view kLine = "window.__zivraResolve(...[";
constexpr std::string_view kParsedLine = "window.__zivraResolve(...JSON.parse(";

// The array [id, ok, value] of a reply line, in either of the line's two forms.
std::optional<json::Value> lineArray(std::string_view line) {
  if (line.starts_with(kLine) && line.ends_with("]);")) {
    auto array = json::parse(line.substr(kLine.size() - 1, line.size() - kLine.size() - 1));
    if (!array) return std::nullopt;
    return std::move(*array);
  }
  if (line.starts_with(kParsedLine) && line.ends_with("));")) {
    auto text = json::parse(line.substr(kParsedLine.size(), line.size() - kParsedLine.size() - 3));
    if (!text || !text->is_string()) return std::nullopt;
    auto array = json::parse(std::string_view(text->get_string()));
    if (!array) return std::nullopt;
    return std::move(*array);
  }
  return std::nullopt;
}

}  // namespace

class BridgeCalls::Page final : public ReplyTarget {
 public:
  Page(Breach told, Keeping how) : breach(std::move(told)), keeping(how) {}

  void reply(const std::string& id, const Outcome& outcome) override {
    if (keeping == Keeping::read) return file(arrival(id), outcome);
    if (keeping == Keeping::arrivalOnly) return keep(arrival(id), Unread{});
    if (keeping == Keeping::asGiven) return keep(arrival(id), outcome);
    auto line = replyCall(id, outcome);
    if (!line) breach("call " + id + " has no reply line");
    keep(arrival(id), Line{line.value_or(""), false});
  }

  // An answer given as JSON text is kept as what it reads as, which is what the page gets.
  void replyWithText(const std::string& id, const JsonText& value) override {
    if (keeping == Keeping::read) return file(arrival(id), value);
    if (keeping == Keeping::arrivalOnly) return keep(arrival(id), Unread{});
    if (keeping == Keeping::asGiven) return keep(arrival(id), value);
    keep(arrival(id), Line{replyCallWithText(id, value.text), true});
  }

  // What was seen as an answer arrived; cheap, so that a benchmark may keep it unchecked.
  struct Arrival {
    std::string id;
    bool offThread;
    bool insideOwn;
    bool insideAny;
    std::chrono::steady_clock::time_point at;
  };
  struct Line {
    std::string text;
    bool ofText;  // written from an answer given as JSON text
  };
  // An answer whose value was not kept.
  struct Unread {};
  using Kept = std::variant<Outcome, JsonText, Line, Unread>;

  Arrival arrival(const std::string& id) const {
    return {id, std::this_thread::get_id() != mainThread, intake == id, insideAny,
            std::chrono::steady_clock::now()};
  }

  void keep(Arrival seen, Kept answer) {
    unchecked.emplace_back(std::move(seen), std::move(answer));
  }

  void checkKept() {
    auto kept = std::move(unchecked);
    unchecked.clear();
    for (auto& entry : kept) {
      auto& seen = entry.first;
      std::visit([&](auto& value) { file(std::move(seen), std::move(value)); }, entry.second);
    }
  }

  const Breach breach;
  const Keeping keeping;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::string intake;                              // the call whose intake runs now
  bool insideAny = false;                          // an intake of any call runs now
  std::deque<std::pair<Arrival, Kept>> unchecked;  // grows without moving what it holds
  std::vector<std::string> order;
  std::function<void(const std::string&)> observer;
  std::map<std::string, Outcome> answers;
  std::set<std::string> taken;
  std::map<std::string, std::chrono::steady_clock::time_point> times;
  int withText = 0;
  std::string lastText;

 private:
  void file(Arrival seen, const JsonText& value) {
    auto read = json::parse(value.text);
    if (!read)
      breach("call " + seen.id + " answered text that is no JSON: " + value.text.substr(0, 200));
    ++withText;
    lastText = value.text;
    file(std::move(seen),
         read ? Outcome(std::move(*read)) : std::unexpected(Error::platform("no JSON")));
  }

  void file(Arrival seen, const Line& line) {
    const auto array = lineArray(line.text);
    const bool whole = array && array->is_array() && array->get_array().size() == 3 &&
                       array->get_array()[0] == json::Value(seen.id) &&
                       array->get_array()[1].is_bool();
    if (!whole) {
      breach("call " + seen.id +
             " has a reply line the page cannot read: " + line.text.substr(0, 200));
      return file(std::move(seen), Outcome(std::unexpected(Error::platform("no reply line"))));
    }
    if (line.ofText) ++withText;
    const auto& value = array->get_array()[2];
    if (array->get_array()[1].get_bool()) return file(std::move(seen), Outcome(value));
    file(std::move(seen), Outcome(std::unexpected(Error::platform(
                              value.is_string() ? std::string(value.get_string()) : ""))));
  }

  void file(Arrival seen, Outcome outcome) {
    const auto& id = seen.id;
    check(seen);
    const bool first = !taken.contains(id) && answers.emplace(id, std::move(outcome)).second;
    if (!first) breach("call " + id + " answered twice");
    order.push_back(id);
    if (observer) observer(id);
  }

 public:
  // Files the answers kept for `id` without reading them; whether there was one.
  bool fileUnread(const std::string& id) {
    bool found = false;
    for (auto kept = unchecked.begin(); kept != unchecked.end();) {
      if (kept->first.id != id) {
        ++kept;
        continue;
      }
      file(std::move(kept->first), Unread{});
      kept = unchecked.erase(kept);
      found = true;
    }
    return found;
  }

 private:
  void file(Arrival seen, Unread) {
    const auto& id = seen.id;
    check(seen);
    if (taken.contains(id) || answers.contains(id)) breach("call " + id + " answered twice");
    taken.insert(id);
    order.push_back(id);
    if (observer) observer(id);
  }

  void check(const Arrival& seen) {
    const auto& id = seen.id;
    if (seen.offThread) breach("call " + id + " answered off the main thread");
    if (seen.insideOwn) breach("call " + id + " answered from inside its intake");
    if (seen.insideAny) breach("call " + id + " answered from inside the intake");
    times.emplace(id, seen.at);
  }
};

BridgeCalls::BridgeCalls(Breach breach, Keeping keeping)
    : page_(std::make_shared<Page>(std::move(breach), keeping)) {}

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

void BridgeCalls::enter() {
  page_->insideAny = true;
}

void BridgeCalls::leave() {
  page_->insideAny = false;
}

std::shared_ptr<ReplyTarget> BridgeCalls::target() const {
  return page_;
}

void BridgeCalls::onAnswer(std::function<void(const std::string&)> observer) {
  page_->observer = std::move(observer);
}

std::size_t BridgeCalls::arrived() const {
  return page_->order.size() + page_->unchecked.size();
}

void BridgeCalls::check() {
  page_->checkKept();
}

Outcome BridgeCalls::take(const std::string& id) {
  page_->checkKept();
  auto found = page_->answers.find(id);
  if (found == page_->answers.end()) {
    page_->breach("call " + id + " was taken before its answer came");
    return std::unexpected(Error::platform("no answer"));
  }
  auto outcome = std::move(found->second);
  page_->answers.erase(found);
  page_->taken.insert(id);
  return outcome;
}

void BridgeCalls::forget(const std::string& id) {
  if (page_->fileUnread(id)) return;
  page_->checkKept();
  if (!page_->answers.contains(id) && !page_->taken.contains(id)) {
    page_->breach("call " + id + " was forgotten before its answer came");
  }
  page_->answers.erase(id);
  page_->taken.insert(id);
}

bool BridgeCalls::answered(const std::string& id) const {
  page_->checkKept();
  return page_->answers.contains(id) || page_->taken.contains(id);
}

const Outcome& BridgeCalls::answer(const std::string& id) const {
  page_->checkKept();
  return page_->answers.at(id);
}

const std::vector<std::string>& BridgeCalls::order() const {
  page_->checkKept();
  return page_->order;
}

int BridgeCalls::withText() const {
  page_->checkKept();
  return page_->withText;
}

const std::string& BridgeCalls::lastText() const {
  return page_->lastText;
}

std::chrono::steady_clock::time_point BridgeCalls::answeredAt(const std::string& id) const {
  page_->checkKept();
  return page_->times.at(id);
}

}  // namespace zivra::testing
