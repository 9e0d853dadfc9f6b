#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

#include "assistant/key_store.hpp"
#include "platform/failure.hpp"
#include "platform/serial_queue.hpp"
#include "platform/url.hpp"
#include "storage/store.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

namespace fs = std::filesystem;
using testing::runMainLoopUntil;

constexpr const char* kAppID = "com.example.zivra";

// The page's side as the dispatcher sees it: every answer, with where and when it came.
class Replies final : public ReplyTarget {
 public:
  void reply(const std::string& id, const Outcome& outcome) override {
    if (insideReceive) answeredInsideReceive = true;
    if (std::this_thread::get_id() != mainThread) answeredOffMainThread = true;
    answers.emplace_back(id, outcome);
    ++count[id];
  }
  bool has(const std::string& id) const { return count.contains(id); }
  const Outcome& of(const std::string& id) const {
    for (const auto& [answered, outcome] : answers) {
      if (answered == id) return outcome;
    }
    throw std::logic_error("no answer for " + id);
  }

  std::vector<std::pair<std::string, Outcome>> answers;
  std::map<std::string, int> count;
  bool insideReceive = false;
  bool answeredInsideReceive = false;
  bool answeredOffMainThread = false;
  std::thread::id mainThread = std::this_thread::get_id();
};

// What the fake owners were asked.
struct Calls {
  std::vector<std::pair<std::string, bool>> history;
  std::vector<bool> cpi;
  std::vector<std::string> opened;
  std::vector<json::Value> smokeReports;
  std::vector<std::string> anthropicPaths;
  int printed = 0;
  int configureKey = 0;
  int importCSV = 0;
  std::optional<Error> refuseChat;
  std::optional<Error> refuseExport;
  std::optional<Error> refuseModels;
  bool throwInCpi = false;
};

ActionOwners fakeOwners(Calls& calls) {
  ActionOwners owners;
  owners.configureKey = [&calls](Completion done) {
    ++calls.configureKey;
    done(json::Value(json::Object{{"configured", true}}));
  };
  owners.anthropic = [&calls](std::string path, std::optional<json::Object> body,
                              Done& done) -> Status {
    calls.anthropicPaths.push_back(path + (body ? " with a body" : ""));
    if (calls.refuseModels) return std::unexpected(*calls.refuseModels);
    // The request finishes later, on another thread, as the network's would.
    std::thread([done = std::move(done)]() mutable {
      done(json::Value(json::Object{{"data", json::Array{}}}));
    }).detach();
    return {};
  };
  owners.chat = [&calls](const json::Object& payload, Completion& done) -> Status {
    if (calls.refuseChat) return std::unexpected(*calls.refuseChat);
    Completion taken = std::move(done);
    taken(json::Value(json::Object{{"echo", payload}}));
    return {};
  };
  owners.history = [&calls](std::string symbol, bool refresh, Completion done) {
    calls.history.emplace_back(symbol, refresh);
    done(json::Value(json::Object{{"symbol", symbol}}));
  };
  owners.cpi = [&calls](bool refresh, Completion done) {
    if (calls.throwInCpi) throw std::runtime_error("the index client broke");
    calls.cpi.push_back(refresh);
    done(json::Value(json::Object{{"cpi", true}}));
  };
  owners.exportCSV = [&calls](const json::Object&, Completion& done) -> Status {
    if (calls.refuseExport) return std::unexpected(*calls.refuseExport);
    Completion taken = std::move(done);
    taken(json::Value(json::Object{{"saved", true}}));
    return {};
  };
  owners.importCSV = [&calls](Completion done) {
    ++calls.importCSV;
    done(json::Value(json::Object{{"cancelled", true}}));
  };
  owners.printDocument = [&calls] { ++calls.printed; };
  owners.openInBrowser = [&calls](const URL& url) { calls.opened.push_back(url.text); };
  owners.smokeReport = [&calls](const json::Value& report) {
    calls.smokeReports.push_back(report);
  };
  return owners;
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    fs::create_directories(dir / "web");
    auto made = Store::make(dir / "web", kAppID, dir / "data", dir / "cache");
    EXPECT_TRUE(made);
    store.emplace(std::move(*made));
    dispatcher.emplace(*store, io, keys, fakeOwners(calls), replies);
    bare.emplace(*store, io, keys, ActionOwners{}, replies);
  }

  std::string pageURL() const { return fileURL(store->root() / "index.html"); }

  ScriptMessage message(const std::string& id, const std::string& action,
                        json::Object payload = {}) const {
    return {json::Object{{"id", id}, {"action", action}, {"payload", std::move(payload)}}, true,
            pageURL()};
  }

  void send(const ScriptMessage& message, Dispatcher* through = nullptr) {
    replies->insideReceive = true;
    (through ? *through : *dispatcher).receive(message);
    replies->insideReceive = false;
  }

  // Sends a last accepted message and waits for its answer. Answers come in the order of
  // their completions, so whatever an earlier message was going to get has come by then.
  void settle() {
    const std::string id = "settle-" + std::to_string(++settled);
    send(message(id, "keyStatus"));
    ASSERT_TRUE(runMainLoopUntil([&] { return replies->has(id); })) << "no answer came";
  }

  // Sends one accepted message and gives its outcome.
  Outcome answer(const std::string& action, json::Object payload = {},
                 Dispatcher* through = nullptr) {
    const std::string id = "call-" + std::to_string(++sent);
    send(message(id, action, std::move(payload)), through);
    EXPECT_TRUE(runMainLoopUntil([&] { return replies->has(id); })) << action << " not answered";
    if (!replies->has(id)) return std::unexpected(Error::failure("<no answer>"));
    return replies->of(id);
  }

  void TearDown() override {
    settle();
    EXPECT_FALSE(replies->answeredInsideReceive) << "an answer came from inside receive";
    EXPECT_FALSE(replies->answeredOffMainThread);
    for (const auto& [id, times] : replies->count) EXPECT_EQ(times, 1) << "id " << id;
  }

  testing::TempDir dir;
  std::optional<Store> store;
  SerialQueue io{"com.example.zivra.storage"};
  testing::FakeKeychain keychain;
  KeyStore keys{keychain, kAppID};
  Calls calls;
  std::shared_ptr<Replies> replies = std::make_shared<Replies>();
  std::optional<Dispatcher> dispatcher;
  std::optional<Dispatcher> bare;  // no owners at all, as before the later layers exist
  int sent = 0;
  int settled = 0;
};

json::Value ok(bool value = true) {
  return json::Object{{"ok", value}};
}
json::Value configured(bool value) {
  return json::Object{{"configured", value}};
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
      {"the web folder itself", {good, true, fileURL(store->root())}, false},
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
    const auto before = replies->answers.size();
    // Each case under an id of its own, so its answer is told apart.
    ++index;
    if (c.message.body.is_object() && c.message.body.get_object().contains("id") &&
        c.message.body.get_object().at("id") == "x") {
      c.message.body.get_object()["id"] = "case-" + std::to_string(index);
    }
    send(c.message);
    settle();
    // Only the settling message was answered when the case was dropped.
    EXPECT_EQ(replies->answers.size() - before, c.answered ? 2u : 1u);
  }
}

TEST_F(DispatcherTest, RefusalsOfTheActionTable) {
  struct Case {
    const char* name;
    const char* action;
    json::Object payload;
    const char* failure;
  } cases[] = {
      {"loadState in other letter case", "LoadState", {}, "הפעולה אינה נתמכת."},
      {"an unknown action", "deleteEverything", {}, "הפעולה אינה נתמכת."},
      {"an empty action", "", {}, "הפעולה אינה נתמכת."},
      {"saveState without state", "saveState", {}, "חסר מידע לשמירה."},
      {"saveState with an array", "saveState", {{"state", json::Array{}}}, "חסר מידע לשמירה."},
      {"saveState with text", "saveState", {{"state", "{}"}}, "חסר מידע לשמירה."},
      {"saveState with null", "saveState", {{"state", nullptr}}, "חסר מידע לשמירה."},
      {"history without a symbol", "history", {}, "סמל השוק אינו נתמך."},
      {"history with a numeric symbol", "history", {{"symbol", 12}}, "סמל השוק אינו נתמך."},
      {"history in the wrong case", "history", {{"symbol", "spy"}}, "סמל השוק אינו נתמך."},
      {"history with an unlisted symbol", "history", {{"symbol", "AAPL"}}, "סמל השוק אינו נתמך."},
      {"openURL without a link", "openURL", {}, "אפשר לפתוח קישורי HTTPS תקינים בלבד."},
      {"openURL with a number", "openURL", {{"url", 1}}, "אפשר לפתוח קישורי HTTPS תקינים בלבד."},
      {"openURL with plain http",
       "openURL",
       {{"url", "http://example.com/"}},
       "אפשר לפתוח קישורי HTTPS תקינים בלבד."},
      {"openURL with a user name",
       "openURL",
       {{"url", "https://me@example.com/"}},
       "אפשר לפתוח קישורי HTTPS תקינים בלבד."},
      {"openURL with a script",
       "openURL",
       {{"url", "javascript:alert(1)"}},
       "אפשר לפתוח קישורי HTTPS תקינים בלבד."},
      {"openURL with a file",
       "openURL",
       {{"url", "file:///etc/passwd"}},
       "אפשר לפתוח קישורי HTTPS תקינים בלבד."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = answer(c.action, c.payload);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().isFailure());
    EXPECT_EQ(outcome.error().errorDescription, c.failure);
  }
  EXPECT_TRUE(calls.history.empty());
  EXPECT_TRUE(calls.opened.empty());
}

TEST_F(DispatcherTest, ActionsWithoutTheirOwnerYetAreNotSupported) {
  for (const char* action : {"configureKey", "models", "chat", "cpi", "exportCSV", "importCSV",
                             "print", "smokeReport"}) {
    SCOPED_TRACE(action);
    auto outcome = answer(action, {}, &*bare);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().errorDescription, "הפעולה אינה נתמכת.");
  }
  auto history = answer("history", {{"symbol", "SPY"}}, &*bare);
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().errorDescription, "הפעולה אינה נתמכת.");
  // The actions handled here in full work without any owner.
  EXPECT_EQ(answer("keyStatus", {}, &*bare), configured(false));
  EXPECT_EQ(answer("openURL", {{"url", "https://example.com/"}}, &*bare), ok());
}

TEST_F(DispatcherTest, StateSavedThenLoadedThroughTheStorageQueue) {
  EXPECT_EQ(answer("loadState"), json::Value(json::Object{}));
  auto state = json::parse(R"({"plan":{"שם":"בסיס","rate":0.04},"list":[1,2,3]})").value();
  // Posted one after the other: the load runs after the save on the serial queue.
  send(message("save", "saveState", {{"state", state}}));
  send(message("load", "loadState"));
  ASSERT_TRUE(runMainLoopUntil([&] { return replies->has("load"); }));
  EXPECT_EQ(replies->of("save"), ok());
  EXPECT_EQ(replies->of("load"), state);
  EXPECT_LT(std::find_if(replies->answers.begin(), replies->answers.end(),
                         [](auto& a) { return a.first == "save"; }),
            std::find_if(replies->answers.begin(), replies->answers.end(),
                         [](auto& a) { return a.first == "load"; }));

  json::Object big{{"s", std::string(4'000'000, 'x')}};
  auto tooBig = answer("saveState", {{"state", big}});
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().errorDescription, "המידע לשמירה גדול מדי.");
  EXPECT_EQ(answer("loadState"), state);

  fs::remove(store->stateFile());
  fs::create_directories(store->stateFile());
  auto unreadable = answer("loadState");
  ASSERT_FALSE(unreadable);
  EXPECT_FALSE(unreadable.error().isFailure());
}

TEST_F(DispatcherTest, KeyActionsAskTheKeyring) {
  EXPECT_EQ(answer("keyStatus"), configured(false));
  keychain.items[keys.item().service + "/" + keys.item().account] = "secret";
  EXPECT_EQ(answer("keyStatus"), configured(true));
  EXPECT_EQ(answer("removeKey"), configured(false));
  EXPECT_TRUE(keychain.items.empty());
  EXPECT_EQ(answer("removeKey"), configured(false)) << "removing an absent key succeeds";

  keychain.forced = KeychainStatus::failure;
  EXPECT_EQ(answer("keyStatus"), configured(false));
  auto refused = answer("removeKey");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().errorDescription, "הסרת המפתח מ-Keychain נכשלה.");
}

TEST_F(DispatcherTest, HistoryAndCpiGetTheSymbolAndTheRefreshFlag) {
  struct Case {
    const char* name;
    std::optional<json::Value> refresh;
    bool flag;
  } cases[] = {
      {"absent", std::nullopt, false},         {"true", json::Value(true), true},
      {"the number 1", json::Value(1), true},  {"the number 1.0", json::Value(1.0), true},
      {"false", json::Value(false), false},    {"the number 0", json::Value(0), false},
      {"the number 2", json::Value(2), false}, {"the word true", json::Value("true"), false},
      {"null", json::Value(nullptr), false},   {"an object", json::Value(json::Object{}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Object payload{{"symbol", "^TA125.TA"}};
    if (c.refresh) payload["refresh"] = *c.refresh;
    EXPECT_EQ(answer("history", payload), json::Value(json::Object{{"symbol", "^TA125.TA"}}));
    ASSERT_FALSE(calls.history.empty());
    EXPECT_EQ(calls.history.back(), std::make_pair(std::string("^TA125.TA"), c.flag));
    payload.erase("symbol");
    EXPECT_EQ(answer("cpi", payload), json::Value(json::Object{{"cpi", true}}));
    ASSERT_FALSE(calls.cpi.empty());
    EXPECT_EQ(calls.cpi.back(), c.flag);
  }
}

TEST_F(DispatcherTest, RoutedActionsAnswerThroughTheirOwners) {
  EXPECT_EQ(answer("configureKey"), configured(true));
  EXPECT_EQ(answer("importCSV"), json::Value(json::Object{{"cancelled", true}}));
  EXPECT_EQ(answer("exportCSV", {{"csv", "a,b"}}), json::Value(json::Object{{"saved", true}}));
  EXPECT_EQ(answer("chat", {{"message", "שלום"}}),
            json::Value(json::Object{{"echo", json::Object{{"message", "שלום"}}}}));
  EXPECT_EQ(answer("models"), json::Value(json::Object{{"data", json::Array{}}}));
  EXPECT_EQ(calls.anthropicPaths, (std::vector<std::string>{"models?limit=100"}));
  EXPECT_EQ(answer("print"), ok());
  EXPECT_EQ(calls.printed, 1);
  EXPECT_EQ(answer("openURL", {{"url", "HTTPS://finance.yahoo.com/quote/SPY"}}), ok());
  EXPECT_EQ(calls.opened, (std::vector<std::string>{"https://finance.yahoo.com/quote/SPY"}));
}

TEST_F(DispatcherTest, RefusalsRaisedAtOnceByOwnersBecomeTheOneAnswer) {
  calls.refuseChat = Failure("ההודעה ארוכה מדי.");
  calls.refuseExport = Failure("אין מה לייצא.");
  calls.refuseModels = Failure("לא נמצא מפתח Claude זמין ב-Keychain. יש להגדיר מפתח בהגדרות.");
  struct Case {
    const char* action;
    std::string text;
  } cases[] = {
      {"chat", "ההודעה ארוכה מדי."},
      {"exportCSV", "אין מה לייצא."},
      {"models", "לא נמצא מפתח Claude זמין ב-Keychain. יש להגדיר מפתח בהגדרות."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto outcome = answer(c.action);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().errorDescription, c.text);
  }
  calls.throwInCpi = true;
  auto thrown = answer("cpi");
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().errorDescription, "the index client broke");
}

TEST_F(DispatcherTest, SmokeReportEndsTheRunWithoutAnAnswer) {
  send(message("smoke", "smokeReport", {{"title", "זיברה"}}));
  settle();
  EXPECT_FALSE(replies->has("smoke"));
  ASSERT_EQ(calls.smokeReports.size(), 1u);
  EXPECT_EQ(calls.smokeReports[0], json::Value(json::Object{{"title", "זיברה"}}));
}

}  // namespace
}  // namespace zivra
