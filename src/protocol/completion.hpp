#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/move_only_function.hpp"

namespace zivra {

// What an action finishes with: a JSON value or an error.
using Outcome = Result<json::Value>;

// A success value already written as JSON text (a stored record's own bytes), which a reply
// can carry as it stands instead of writing a value again.
struct JsonText {
  std::string text;
};

// The receiver of answers on the main thread: it turns an outcome into the reply call.
class ReplyTarget {
 public:
  virtual ~ReplyTarget() = default;
  virtual void reply(const std::string& id, const Outcome& outcome) = 0;
  // A success given as JSON text. A target that writes replies carries the text; this one
  // reads it as its value, and a text that does not read is the failure "הפעולה נכשלה".
  virtual void replyWithText(const std::string& id, const JsonText& value);
};

class LastWord;

// The reply completion of one accepted bridge message. Move-only and called at most once,
// from any thread; the answer always travels through a later task on the main queue, and is
// dropped when the target no longer exists. It holds only a weak reference to the target.
//
// A completion destroyed without an answer answers "הפעולה נכשלה", so the page never waits
// for a call that nobody will finish. That answer is decided when its task runs: an answer
// given meanwhile through the call's last word comes first, and the call keeps one answer.
class Completion {
 public:
  Completion(std::string id, std::weak_ptr<ReplyTarget> target);
  // A moved-from completion is spent: it can no longer settle anything.
  Completion(Completion&& other) noexcept;
  // The completion assigned over answers as a dropped one does.
  Completion& operator=(Completion&& other) noexcept;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion();

  // Settles the call. Calling a completion twice, or a spent one, is a bug and aborts.
  void operator()(Outcome outcome);
  // Settles the call with a success value given as its JSON text.
  void operator()(JsonText value);

  // Gives up answering without a word: for the call whose answer is the end of the run.
  void abandon() &&;

  // A word for the same call that answers only when no completion of the call has: the
  // dispatcher's last word when an owner throws after it took the call.
  LastWord lastWord() const;

  bool spent() const { return !call_; }

  // The state a completion shares with its last word.
  struct Call;

 private:
  template <class Answer>
  void settle(Answer answer);
  void answerDropped() noexcept;

  std::shared_ptr<Call> call_;
};

// See `Completion::lastWord`. Says nothing when dropped.
class LastWord {
 public:
  void operator()(Outcome outcome);
  // Whether any completion of the call has answered.
  bool answered() const;

 private:
  friend class Completion;
  explicit LastWord(std::shared_ptr<Completion::Call> call) : call_(std::move(call)) {}

  std::shared_ptr<Completion::Call> call_;
};

// The one shape of every action's owner: the message's payload, and the completion that the
// owner settles with the answer or the refusal.
using Action = MoveOnlyFunction<void(const json::Object& payload, Completion done)>;

// An internal continuation that receives an outcome, such as a network client's callback.
using Done = MoveOnlyFunction<void(Outcome)>;

}  // namespace zivra
