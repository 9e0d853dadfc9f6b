#include "platform/completion.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/failure.hpp"
#include "platform/main_queue.hpp"
#include "platform/serial_queue.hpp"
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

TEST(Completion, AMovedFromCompletionIsSpentAndTheMovedToOneAnswers) {
  auto target = std::make_shared<RecordingTarget>();
  Completion first("9", target);
  Completion second = std::move(first);
  EXPECT_TRUE(first.spent());
  EXPECT_FALSE(second.spent());
  EXPECT_EQ(second.id(), "9");
  second(json::Value(true));
  ASSERT_TRUE(runMainLoopUntil([&] { return target->answers.size() == 1; }));
}

TEST(Completion, ATwinAnswersOnlyWhenNoOtherCompletionOfTheCallHas) {
  auto target = std::make_shared<RecordingTarget>();
  Completion first("1", target);
  Completion lastWord = first.twin();
  first(json::Value("from the owner"));
  EXPECT_TRUE(lastWord.answered());
  lastWord(std::unexpected(Failure("מאוחר מדי")));

  Completion second("2", target);
  Completion secondTwin = second.twin();
  { Completion dropped = std::move(second); }  // taken and lost without an answer
  EXPECT_FALSE(secondTwin.answered());
  secondTwin(std::unexpected(Failure("נכשל")));

  bool after = false;
  mainQueue::post([&] { after = true; });
  ASSERT_TRUE(runMainLoopUntil([&] { return after; }));
  ASSERT_EQ(target->answers.size(), 2u);
  EXPECT_EQ(target->answers[0].id, "1");
  EXPECT_EQ(*target->answers[0].outcome, json::Value("from the owner"));
  EXPECT_EQ(target->answers[1].id, "2");
  EXPECT_FALSE(target->answers[1].outcome);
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
}

}  // namespace
}  // namespace zivra
