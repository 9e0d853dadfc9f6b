#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <tuple>

#include "base/failure.hpp"
#include "base/limits.hpp"
#include "base/url.hpp"
#include "storage/web_root.hpp"
#include "support/bridge_calls.hpp"
#include "support/manual_main_queue.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the fake owners were handed, and a completion one of them kept.
struct Calls {
  std::vector<json::Object> payloads;
  std::optional<Completion> kept;
};

// Owners of every kind of behaviour the dispatcher must hold together.
ActionTable fakeActions(Calls& calls) {
  ActionTable actions;
  actions.emplace("keyStatus", [](const json::Object&, Completion done) {
    done(json::Value(json::Object{{"configured", false}}));
  });
  actions.emplace("echo", [&calls](const json::Object& payload, Completion done) {
    calls.payloads.push_back(payload);
    done(json::Value(json::Object{{"echo", payload}}));
  });
  actions.emplace("refuse", [](const json::Object&, Completion done) {
    done(std::unexpected(Failure("אין מה לייצא.")));
  });
  // Finishes later on another thread, as the network does.
  actions.emplace("later", [](const json::Object&, Completion done) {
    std::thread([done = std::move(done)]() mutable {
      done(json::Value(json::Object{{"data", json::Array{}}}));
    }).detach();
  });
  actions.emplace("throw", [](const json::Object&, Completion) {
    throw std::runtime_error("the index client broke");
  });
  actions.emplace("throwSomething", [](const json::Object&, Completion) { throw 7; });
  actions.emplace("throwAfterAnswering", [](const json::Object&, Completion done) {
    done(json::Value("answered"));
    throw std::runtime_error("too late to matter");
  });
  actions.emplace("throwAfterKeeping", [&calls](const json::Object&, Completion done) {
    calls.kept.emplace(std::move(done));
    throw std::runtime_error("kept, then broke");
  });
  actions.emplace("drop", [](const json::Object&, Completion) {});
  actions.emplace("dropLater", [](const json::Object&, Completion done) {
    std::thread([done = std::move(done)] {}).detach();
  });
  actions.emplace("abandon",
                  [](const json::Object&, Completion done) { std::move(done).abandon(); });
  actions.emplace("empty", Action{});
  return actions;
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    fs::create_directories(dir / "web");
    auto made = WebRoot::make(dir / "web");
    EXPECT_TRUE(made);
    root.emplace(std::move(*made));
    dispatcher.emplace(*root, fakeActions(calls), pageEnd.target());
    bare.emplace(*root, ActionTable{}, pageEnd.target());
  }

  std::string pageURL() const { return fileURL(root->folder() / "index.html"); }

  ScriptMessage message(const std::string& id, const std::string& action,
                        json::Object payload = {}) const {
    return {json::Object{{"id", id}, {"action", action}, {"payload", std::move(payload)}}, true,
            pageURL()};
  }

  void send(const ScriptMessage& message, Dispatcher* through = nullptr) {
    pageEnd.during([&] { (through ? *through : *dispatcher).receive(message); });
  }

  // Sends a last accepted message and waits for its answer. Answers come in the order of
  // their completions, so whatever an earlier message was going to get has come by then.
  void settle() {
    const std::string id = "settle-" + std::to_string(++settled);
    send(message(id, "keyStatus"));
    pageEnd.await(id);
  }

  // Sends one accepted message and gives its outcome.
  Outcome answer(const std::string& action, json::Object payload = {},
                 Dispatcher* through = nullptr,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const std::string id = "call-" + std::to_string(++sent);
    send(message(id, action, std::move(payload)), through);
    SCOPED_TRACE(action);
    return pageEnd.await(id, deadline);
  }

  // The page's end checks every answer as it comes: one per call, on the main thread, never
  // from inside receive.
  void TearDown() override { settle(); }

  testing::TempDir dir;
  std::optional<WebRoot> root;
  Calls calls;
  testing::BridgeCalls pageEnd;
  std::optional<Dispatcher> dispatcher;
  std::optional<Dispatcher> bare;  // an empty table
  int sent = 0;
  int settled = 0;
};

Outcome failure(const char* text) {
  return std::unexpected(Failure(text));
}

TEST_F(DispatcherTest, AcceptanceChecks) {
  const std::string page = pageURL();
  const std::string id32(32, '7');
  // 32 Hebrew letters with points: 32 characters, 128 bytes.
  std::string pointed;
  for (int i = 0; i < 32; ++i) pointed += "\xd7\xa9\xd7\x81";
  auto body = [](json::Value id, json::Value action, std::optional<json::Value> payload) {
    json::Object object{{"id", std::move(id)}, {"action", std::move(action)}};
    if (payload) object["payload"] = std::move(*payload);
    return json::Value(std::move(object));
  };
  const json::Value empty = json::Object{};
  const auto good = body("x", "keyStatus", empty);
  struct Case {
    const char* name;
    ScriptMessage message;
    bool answered;
  } cases[] = {
      {"a well-formed message from the page", {good, true, page}, true},
      {"extra members travel along",
       {json::Object{
            {"id", "x"}, {"action", "keyStatus"}, {"payload", json::Object{}}, {"more", 1}},
        true, page},
       true},
      {"from a subframe", {good, false, page}, false},
      {"from a subframe with a bad body", {json::Value("junk"), false, page}, false},
      {"no frame URL", {good, true, std::nullopt}, false},
      {"a frame outside the web folder", {good, true, std::string("file:///etc/passwd")}, false},
      {"a frame on the web", {good, true, std::string("https://example.com/index.html")}, false},
      {"the web folder itself", {good, true, fileURL(root->folder())}, false},
      {"a sibling folder with the same prefix",
       {good, true, fileURL(dir / "web-other" / "index.html")},
       false},
      {"a body that is an array",
       {json::Array{"x", "keyStatus", json::Object{}}, true, page},
       false},
      {"a body that is text", {json::Value("{}"), true, page}, false},
      {"a body that is null", {json::Value(nullptr), true, page}, false},
      {"no id",
       {json::Object{{"action", "keyStatus"}, {"payload", json::Object{}}}, true, page},
       false},
      {"a numeric id", {body(1, "keyStatus", empty), true, page}, false},
      {"an id of 32 characters",
       {body(json::Value(std::string_view(id32)), "keyStatus", empty), true, page},
       true},
      {"an id of 33 characters",
       {body(json::Value(std::string_view(id32 + "7")), "keyStatus", empty), true, page},
       false},
      {"an id of 32 characters in 128 bytes",
       {body(json::Value(std::string_view(pointed)), "keyStatus", empty), true, page},
       true},
      {"no action", {json::Object{{"id", "x"}, {"payload", json::Object{}}}, true, page}, false},
      {"a numeric action", {body("x", 3, empty), true, page}, false},
      {"no payload", {body("x", "keyStatus", std::nullopt), true, page}, false},
      {"a null payload", {body("x", "keyStatus", json::Value(nullptr)), true, page}, false},
      {"an array payload", {body("x", "keyStatus", json::Array{}), true, page}, false},
      {"a text payload", {body("x", "keyStatus", json::Value("{}")), true, page}, false},
      {"a refused message for an unknown action",
       {body("x", "nothing", json::Value(1)), true, page},
       false},
  };
  int index = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dispatcher->accepts(c.message), c.answered);
    const auto before = pageEnd.order().size();
    // Each case under an id of its own, so its answer is told apart.
    ++index;
    if (c.message.body.is_object() && c.message.body.get_object().contains("id") &&
        c.message.body.get_object().at("id") == "x") {
      c.message.body.get_object()["id"] = "case-" + std::to_string(index);
    }
    send(c.message);
    settle();
    // Only the settling message was answered when the case was dropped.
    EXPECT_EQ(pageEnd.order().size() - before, c.answered ? 2u : 1u);
  }
}

TEST_F(DispatcherTest, AnActionWithoutAnOwnerIsNotSupported) {
  for (const char* action : {"Echo", "ECHO", "echo ", "deleteEverything", "", "empty"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(answer(action), failure("הפעולה אינה נתמכת."));
  }
  for (const char* action : {"keyStatus", "loadState", "history", "openURL", "smokeReport"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(answer(action, {{"symbol", "SPY"}}, &*bare), failure("הפעולה אינה נתמכת."));
  }
  EXPECT_TRUE(calls.payloads.empty());
}

TEST_F(DispatcherTest, OwnersAnswerThroughTheirCompletion) {
  const json::Object payload{{"message", "שלום"}, {"n", 1}};
  EXPECT_EQ(answer("echo", payload), json::Value(json::Object{{"echo", payload}}));
  ASSERT_EQ(calls.payloads.size(), 1u);
  EXPECT_EQ(calls.payloads[0], payload);
  EXPECT_EQ(answer("later"), json::Value(json::Object{{"data", json::Array{}}}));
  EXPECT_EQ(answer("refuse"), failure("אין מה לייצא."));
}

TEST_F(DispatcherTest, AnOwnerThatThrowsStillLeavesTheCallOneAnswer) {
  const auto thrown = answer("throw");
  ASSERT_FALSE(thrown);
  EXPECT_FALSE(thrown.error().isFailure());
  EXPECT_EQ(thrown.error().errorDescription, "the index client broke");
  EXPECT_EQ(answer("throwSomething"), failure("הפעולה נכשלה"));
  EXPECT_EQ(answer("throwAfterAnswering"), json::Value("answered"));

  // The owner kept the completion and broke: the exception's text is the answer, and the
  // kept completion's own answer later finds the call answered.
  const auto kept = answer("throwAfterKeeping");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().errorDescription, "kept, then broke");
  ASSERT_TRUE(calls.kept);
  (*calls.kept)(json::Value("after all"));
}

// With a main queue the test drains by hand, what the page gets is seen task by task: nothing
// is answered while receive runs or between the tasks, and each answer comes in a task of the
// main queue, the first one the call leaves, however its owner ended.
TEST_F(DispatcherTest, EveryAnswerIsATaskOfTheMainQueueThatReceiveLeaves) {
  const json::Value configured = json::Object{{"configured", false}};
  const struct Case {
    const char* action;
    std::size_t tasks;
    std::optional<Outcome> answer;  // none: never answered
  } cases[] = {
      {"keyStatus", 1, configured},
      {"refuse", 1, failure("אין מה לייצא.")},
      {"nothing", 1, failure("הפעולה אינה נתמכת.")},
      // The completion dropped by the throw and the dispatcher's last word each leave a
      // task; the last word's answer is the one.
      {"throw", 2, std::unexpected(Error::platform("the index client broke"))},
      {"throwAfterAnswering", 1, json::Value("answered")},
      {"abandon", 0, std::nullopt},
  };
  testing::ManualMainQueue queue;
  pageEnd.onAnswer([&queue](const std::string& id) {
    EXPECT_TRUE(queue.running()) << id << " was answered outside a task of the main queue";
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const std::string id = std::string("queued-") + c.action;
    send(message(id, c.action));
    EXPECT_FALSE(pageEnd.answered(id));
    EXPECT_EQ(queue.pending(), c.tasks);
    EXPECT_EQ(queue.drain(), c.tasks);
    ASSERT_EQ(pageEnd.answered(id), c.answer.has_value());
    if (c.answer) {
      EXPECT_EQ(pageEnd.answer(id), *c.answer);
    }
  }
  // An owner that answers later on another thread: the answer waits for its task.
  send(message("queued-later", "later"));
  ASSERT_TRUE(queue.waitForTask());
  EXPECT_FALSE(pageEnd.answered("queued-later"));
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(pageEnd.answer("queued-later"), json::Value(json::Object{{"data", json::Array{}}}));
  pageEnd.onAnswer(nullptr);
}

TEST_F(DispatcherTest, ACompletionAnOwnerDropsAnswersThatTheOperationFailedAtOnce) {
  // At once: in the first task of the main queue after the completion went, on whichever
  // thread it went, long before the page's own 180-second limit.
  testing::ManualMainQueue queue;
  send(message("dropped", "drop"));
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(pageEnd.answer("dropped"), failure("הפעולה נכשלה"));
  send(message("droppedLater", "dropLater"));
  ASSERT_TRUE(queue.waitForTask());
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(pageEnd.answer("droppedLater"), failure("הפעולה נכשלה"));
}

// The largest message the page sends: an export of 10,000,000 bytes, each a control
// character that JSON writes in six, with a proposed name that brings the text to the bound.
// It is read whole and answered; one byte more is not read, so it is dropped unanswered (the
// web process refuses such a message before it is sent).
TEST_F(DispatcherTest, AMessageIsReadUpToTheSizeBoundAndNotOneByteBeyond) {
  const std::size_t contentBytes = 10'000'000;
  std::string escaped;
  escaped.reserve(6 * contentBytes);
  for (std::size_t i = 0; i < contentBytes; ++i) escaped += "\\u0001";
  auto text = [&](const std::string& id, std::size_t size) {
    const std::string head = R"({"id":")" + id + R"(","action":"echo","payload":{"content":")";
    const std::string middle = R"(","filename":")";
    const std::string tail = R"("}})";
    const std::size_t fixed = head.size() + escaped.size() + middle.size() + tail.size();
    return head + escaped + middle + std::string(size - fixed, 'x') + tail;
  };
  const std::size_t bound = limits::kMaxMessageBytes;
  ASSERT_GT(bound, 6 * contentBytes + 200);
  for (const auto& [id, size, read] :
       {std::tuple{"at", bound, true}, std::tuple{"past", bound + 1, false}}) {
    SCOPED_TRACE(id);
    const auto written = text(id, size);
    ASSERT_EQ(written.size(), size);
    ScriptMessage message{json::Value(nullptr), true, pageURL()};
    if (auto body = json::parseMessage(written)) message.body = std::move(*body);
    EXPECT_EQ(!message.body.is_null(), read);
    send(message);
    settle();
    EXPECT_EQ(pageEnd.answered(id), read);
  }
  ASSERT_EQ(calls.payloads.size(), 1u);
  EXPECT_EQ(calls.payloads[0].at("content"), json::Value(std::string(contentBytes, '\x01')));
}

TEST_F(DispatcherTest, AnAbandonedCallIsNeverAnswered) {
  send(message("end", "abandon", {{"title", "זיברה"}}));
  settle();
  EXPECT_FALSE(pageEnd.answered("end"));
}

}  // namespace
}  // namespace zivra
