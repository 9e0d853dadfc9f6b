#include "protocol/completion.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/failure.hpp"
#include "base/main_queue.hpp"
#include "base/serial_queue.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

using testing::runMainLoopUntil;

struct Answer {
  std::string id;
  Outcome outcome;
  std::thread::id thread;
};

class RecordingTarget final : public ReplyTarget {
 public:
  void reply(const std::string& id, const Outcome& outcome) override {
    answers.push_back({id, outcome, std::this_thread::get_id()});
  }
  std::vector<Answer> answers;
};

TEST(Completion, DeliversThroughALaterMainQueueTask) {
  auto target = std::make_shared<RecordingTarget>();
  Completion done("7", target);
  done(json::Value(json::Object{{"ok", true}}));
  EXPECT_TRUE(done.spent());
  EXPECT_TRUE(target->answers.empty()) << "the answer was delivered inside the call";
  ASSERT_TRUE(runMainLoopUntil([&] { return target->answers.size() == 1; }));
  EXPECT_EQ(target->answers[0].id, "7");
  ASSERT_TRUE(target->answers[0].outcome);
  EXPECT_EQ(*target->answers[0].outcome, (json::Object{{"ok", true}}));
}

// A value given as JSON text reaches a target that writes replies as that text; any other
// target reads it as its value, and a text that does not read fails the call.
TEST(Completion, AValueGivenAsTextReachesTheTargetAsText) {
  class TextTarget final : public ReplyTarget {
   public:
    void reply(const std::string& id, const Outcome&) override { plain.push_back(id); }
    void replyWithText(const std::string& id, const JsonText& value) override {
      texts.push_back(id + "=" + value.text);
    }
    std::vector<std::string> plain, texts;
  };
  auto target = std::make_shared<TextTarget>();
  Completion("1", target)(JsonText{"[1, 2]"});
  Completion("2", target)(json::Value(2));
  auto recording = std::make_shared<RecordingTarget>();
  Completion("3", recording)(JsonText{R"({"a": [1, 2.5]})"});
  Completion("4", recording)(JsonText{"{"});
  ASSERT_TRUE(runMainLoopUntil([&] {
    return target->plain.size() + target->texts.size() == 2 && recording->answers.size() == 2;
  }));
  EXPECT_EQ(target->texts, std::vector<std::string>{"1=[1, 2]"});
  EXPECT_EQ(target->plain, std::vector<std::string>{"2"});
  ASSERT_TRUE(recording->answers[0].outcome);
  EXPECT_EQ(*recording->answers[0].outcome, (json::Object{{"a", json::Array{1, 2.5}}}));
  ASSERT_FALSE(recording->answers[1].outcome);
  EXPECT_EQ(recording->answers[1].outcome.error(), Failure(messages::operationFailed));
}

TEST(Completion, CalledOnAnotherThreadAnswersOnTheMainThreadInCallingOrder) {
  auto target = std::make_shared<RecordingTarget>();
  {
    SerialQueue io("com.example.test.storage");
    for (int i = 0; i < 20; ++i) {
      io.post([done = Completion(std::to_string(i), target), i]() mutable {
        if (i % 2) {
          done(std::unexpected(Failure("נכשל")));
        } else {
          done(json::Value(i));
        }
      });
    }
  }
  ASSERT_TRUE(runMainLoopUntil([&] { return target->answers.size() == 20; }));
  for (int i = 0; i < 20; ++i) {
    const auto& answer = target->answers[static_cast<std::size_t>(i)];
    EXPECT_EQ(answer.id, std::to_string(i));
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
    EXPECT_EQ(answer.outcome.has_value(), i % 2 == 0);
  }
}

TEST(Completion, AnswerIsDroppedWhenTheTargetIsGone) {
  auto target = std::make_shared<RecordingTarget>();
  std::weak_ptr<RecordingTarget> watch = target;
  Completion done("1", target);
  target.reset();
  EXPECT_TRUE(watch.expired()) << "the completion kept its target alive";
  done(json::Value(nullptr));
  bool after = false;
  mainQueue::post([&] { after = true; });
  EXPECT_TRUE(runMainLoopUntil([&] { return after; }));
}

// Runs the main loop until everything posted so far has run.
void drain() {
  bool after = false;
  mainQueue::post([&] { after = true; });
  ASSERT_TRUE(runMainLoopUntil([&] { return after; }));
}

bool isOperationFailed(const Outcome& outcome) {
  return !outcome && outcome.error() == Failure("הפעולה נכשלה");
}

TEST(Completion, AMovedFromCompletionIsSpentAndOnlyTheMovedToOneAnswers) {
  auto target = std::make_shared<RecordingTarget>();
  {
    Completion first("9", target);
    Completion second = std::move(first);
    EXPECT_TRUE(first.spent());
    EXPECT_FALSE(second.spent());
    second(json::Value(true));
  }  // the moved-from one goes without a word
  drain();
  ASSERT_EQ(target->answers.size(), 1u);
  EXPECT_EQ(target->answers[0].id, "9");
  EXPECT_EQ(*target->answers[0].outcome, json::Value(true));
}

TEST(Completion, ADroppedCompletionAnswersThatTheOperationFailedOnce) {
  auto target = std::make_shared<RecordingTarget>();
  { Completion dropped("main", target); }
  EXPECT_TRUE(target->answers.empty()) << "the answer was delivered inside the destructor";
  {
    SerialQueue io("com.example.test.storage");
    io.post([done = Completion("io", target)] {});  // dropped on the queue's thread
  }
  // Dropped first, answered second: the answers keep that order.
  { Completion dropped("before", target); }
  Completion("after", target)(json::Value(1));
  // Assigned over: the call it held is dropped.
  Completion replaced("replaced", target);
  replaced = Completion("kept", target);
  replaced(json::Value(2));
  drain();

  std::vector<std::string> ids;
  for (const auto& answer : target->answers) {
    ids.push_back(answer.id);
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
  }
  ASSERT_EQ(ids, (std::vector<std::string>{"main", "io", "before", "after", "replaced", "kept"}));
  for (std::size_t i : {0u, 1u, 2u, 4u}) {
    EXPECT_TRUE(isOperationFailed(target->answers[i].outcome)) << target->answers[i].id;
  }
}

TEST(Completion, AnAbandonedCompletionSaysNothing) {
  auto target = std::make_shared<RecordingTarget>();
  {
    Completion done("end", target);
    std::move(done).abandon();
    EXPECT_TRUE(done.spent());
  }
  drain();
  EXPECT_TRUE(target->answers.empty());
}

TEST(Completion, TheLastWordAnswersOnlyWhenNoCompletionOfTheCallHas) {
  auto target = std::make_shared<RecordingTarget>();
  Completion first("1", target);
  auto firstWord = first.lastWord();
  EXPECT_FALSE(firstWord.answered());
  first(json::Value("from the owner"));
  EXPECT_TRUE(firstWord.answered());
  firstWord(std::unexpected(Failure("מאוחר מדי")));

  // Dropped, then the last word before the dropped one's task ran: the last word is the
  // one answer, as when an owner throws after it took the call.
  Completion second("2", target);
  auto secondWord = second.lastWord();
  { Completion dropped = std::move(second); }
  EXPECT_FALSE(secondWord.answered());
  secondWord(std::unexpected(Failure("נכשל")));

  // A last word that is never used says nothing, and the completion still answers.
  Completion third("3", target);
  { auto unused = third.lastWord(); }
  third(json::Value(3));

  drain();
  ASSERT_EQ(target->answers.size(), 3u);
  EXPECT_EQ(target->answers[0].id, "1");
  EXPECT_EQ(*target->answers[0].outcome, json::Value("from the owner"));
  EXPECT_EQ(target->answers[1].id, "2");
  ASSERT_FALSE(target->answers[1].outcome);
  EXPECT_EQ(target->answers[1].outcome.error(), Failure("נכשל"));
  EXPECT_EQ(target->answers[2].id, "3");
}

TEST(CompletionDeathTest, SettlingTwiceIsABug) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto target = std::make_shared<RecordingTarget>();
  EXPECT_DEATH(
      {
        Completion done("1", target);
        done(json::Value(1));
        done(json::Value(2));
      },
      "answered twice");
  EXPECT_DEATH(
      {
        Completion done("2", target);
        Completion taken = std::move(done);
        done(json::Value(1));
      },
      "answered twice");
}

}  // namespace
}  // namespace zivra
