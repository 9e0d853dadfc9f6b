#include "app/app_delegate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/smoke_test.hpp"
#include "base/failure.hpp"
#include "base/json.hpp"
#include "base/settings.hpp"
#include "fake_shell.hpp"
#include "protocol/bridge_script.hpp"
#include "protocol/reply.hpp"
#include "support/offline_session.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

using testing::FakeKeychain;
using testing::FakeShell;
using testing::TempDir;

constexpr const char* kCannotOpen = "לא ניתן לפתוח את זיברה";
constexpr const char* kMissingFiles = "קובצי הממשק חסרים בחבילת היישום.";
constexpr const char* kLoadFailed = "טעינת הממשק המקומי נכשלה.";

class AppDelegateTest : public ::testing::Test {
 protected:
  // Resources with a page below the base folder, and the per-user homes beside them.
  std::shared_ptr<AppDelegate> make(bool smokeTest = false) { return make(dir.path(), smokeTest); }
  std::shared_ptr<AppDelegate> make(const std::filesystem::path& base, bool smokeTest = false,
                                    std::unique_ptr<net::Session> session = nullptr) {
    const auto resources = base / "share";
    std::filesystem::create_directories(resources / "web");
    std::ofstream(resources / "web" / "index.html") << "<!doctype html>";
    return AppDelegate::make(shell, keychain, std::move(session),
                             {.smokeTest = smokeTest,
                              .resources = resources,
                              .dataHome = base / "data",
                              .cacheHome = base / "cache",
                              .settings = settings});
  }
  // The delegate with a session that has no network, which it keeps; the session stays
  // readable through `offline`.
  std::shared_ptr<AppDelegate> makeOffline() {
    auto session = std::make_unique<testing::OfflineSession>();
    offline = session.get();
    return make(dir.path(), false, std::move(session));
  }

  std::string pageURL() const {
    return "file://" + std::filesystem::canonical(dir / "share" / "web").string() + "/index.html";
  }

  // An action of the page and the answer it must get.
  struct ActionCase {
    const char* action;
    json::Object payload;
    Outcome answer;
  };
  // Sends each case in turn, the index as its id, and checks each answer as it comes.
  template <std::size_t N>
  void sendInTurn(AppDelegate& delegate, const ActionCase (&cases)[N]) {
    std::size_t index = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.action);
      const auto id = std::to_string(index);
      delegate.receive(message(id, c.action, c.payload));
      ASSERT_TRUE(testing::runMainLoopUntil([&] { return shell.scripts.size() > index; }));
      EXPECT_EQ(shell.scripts[index], replyCall(id, c.answer));
      ++index;
    }
  }

  ScriptMessage message(std::string id, std::string action, json::Object payload = {}) {
    json::Object body;
    body["id"] = id;
    body["action"] = action;
    body["payload"] = std::move(payload);
    return {json::Value(std::move(body)), true, pageURL()};
  }

  TempDir dir;
  // Hosts that are never reached: the offline session answers every request itself.
  Settings settings = [] {
    auto values = Settings::build();
    values.appID = "com.tarvic.zivra.delegate-test";
    values.chartPrimaryHost = "chart-one.test";
    values.chartSecondaryHost = "chart-two.test";
    values.cpiHost = "index.test";
    values.claudeBaseURL = "https://claude.test/v1/";
    return values;
  }();
  testing::OfflineSession* offline = nullptr;
  FakeShell shell;
  FakeKeychain keychain;
};

TEST_F(AppDelegateTest, LaunchOpensTheResolvedPageAndMakesTheStore) {
  auto delegate = make();
  EXPECT_EQ(delegate->io().label(), "com.tarvic.zivra.delegate-test.storage");
  delegate->launch();
  ASSERT_NE(delegate->storage(), nullptr);
  const auto& root = delegate->storage()->root.folder();
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(shell.opened[0].first, root / "index.html");
  EXPECT_EQ(shell.opened[0].second, root);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data" / "com.tarvic.zivra.delegate-test"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "cache" / "com.tarvic.zivra.delegate-test"));
  EXPECT_TRUE(shell.alerts.empty());
}

TEST_F(AppDelegateTest, LaunchFailuresShowTheAlertAndTerminateWhenDismissed) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& root)> breakIt;
    std::optional<std::string> informative;  // nothing: the error's own text
  };
  const Case cases[] = {
      {"no resource folder", [](auto& root) { std::filesystem::remove_all(root / "share"); },
       kMissingFiles},
      {"no index.html", [](auto& root) { std::filesystem::remove(root / "share/web/index.html"); },
       kMissingFiles},
      {"index.html is a folder",
       [](auto& root) {
         std::filesystem::remove(root / "share/web/index.html");
         std::filesystem::create_directory(root / "share/web/index.html");
       },
       kMissingFiles},
      {"support folder cannot be made",
       [](auto& root) { std::ofstream(root / "data") << "a file where the folder belongs"; },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    shell = FakeShell();
    auto delegate = make(base.path());
    c.breakIt(base.path());
    delegate->launch();
    ASSERT_EQ(shell.alerts.size(), 1u);
    EXPECT_EQ(shell.alerts[0].message, kCannotOpen);
    if (c.informative) {
      EXPECT_EQ(shell.alerts[0].informative, *c.informative);
    } else {
      EXPECT_FALSE(shell.alerts[0].informative.empty());
    }
    EXPECT_TRUE(shell.opened.empty()) << "no window before the alert";
    EXPECT_EQ(shell.terminations, 0);
    shell.alerts[0].dismissed();
    EXPECT_EQ(shell.terminations, 1);
  }
}

// The state read as the window opens is the very answer `loadState` gives, failures included.
TEST_F(AppDelegateTest, TheSavedStateGoesWithThePageAsLoadStateWouldAnswerIt) {
  const auto support = dir / "data" / "com.tarvic.zivra.delegate-test";
  const struct {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"no file yet", [] {}},
      {"a saved state",
       [&] {
         std::ofstream(support / "state.json")
             << R"({"version":1,"activeId":"s0","scenarios":[{"id":"s0","name":"תוכנית"}]})";
       }},
      {"a state past the size where the JSON reader takes it",
       [&] {
         std::ofstream(support / "state.json")
             << R"({"version":1,"pad":")" << std::string(70 * 1024, 'x') << R"("})";
       }},
      {"a file that is not JSON",
       [&] { std::ofstream(support / "state.json") << "{\"version\":"; }},
      {"a folder in the file's place",
       [&] { std::filesystem::create_directories(support / "state.json"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "data");
    std::filesystem::create_directories(support);
    c.prepare();
    shell = FakeShell();
    auto delegate = make();
    delegate->launch();
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return !shell.kept.empty(); }));
    ASSERT_EQ(shell.kept.size(), 1u);
    delegate->receive(message("", "loadState"));
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return !shell.scripts.empty(); }));
    // The reply spreads its arguments: window.__zivraResolve(...ARGUMENTS);
    const std::string& reply = shell.scripts[0];
    const std::string_view spread = "window.__zivraResolve(...";
    ASSERT_TRUE(reply.starts_with(spread) && reply.ends_with(");")) << reply;
    const auto arguments = reply.substr(spread.size(), reply.size() - spread.size() - 2);
    EXPECT_EQ(shell.kept[0], bridgeScriptKeeping(arguments, pageURL()));
  }
}

TEST_F(AppDelegateTest, RepliesReachThePageThroughTheMainQueue) {
  auto delegate = make();
  delegate->launch();
  delegate->receive(message("7", "keyStatus"));
  EXPECT_TRUE(shell.scripts.empty()) << "never from inside the dispatcher's call";
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return !shell.scripts.empty(); }));
  EXPECT_EQ(shell.scripts[0], R"(window.__zivraResolve(...["7",true,{"configured":false}]);)");

  delegate->receive(message("8", "smokeReport"));
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return shell.scripts.size() == 2; }));
  EXPECT_EQ(shell.scripts[1], R"(window.__zivraResolve(...["8",false,"הפעולה אינה נתמכת."]);)");
  EXPECT_EQ(shell.terminations, 0);
}

TEST_F(AppDelegateTest, EveryActionOfThePageHasItsOwner) {
  auto delegate = makeOffline();
  delegate->launch();
  const auto& item = delegate->keys().item();
  keychain.items[item.service + "/" + item.account] = "sk-ant-stored";
  const json::Object state{{"plan", json::Object{{"rate", 0.04}}}};
  auto failure = [](const char* text) { return Outcome(std::unexpected(Failure(text))); };
  auto value = [](json::Object object) { return Outcome(json::Value(std::move(object))); };
  // In the order sent: the state actions run one after the other on the storage queue.
  const ActionCase cases[] = {
      {"keyStatus", {}, value({{"configured", true}})},
      // With the stored key, the models are asked of the Claude API, which is unreachable.
      {"models", {}, failure("לא ניתן להתחבר ל-Claude. יש לבדוק רשת ולנסות שוב.")},
      {"loadState", {}, value({})},
      {"saveState", {{"state", state}}, value({{"ok", true}})},
      {"loadState", {}, Outcome(json::Value(state))},
      {"saveState", {}, failure("חסר מידע לשמירה.")},
      {"removeKey", {}, value({{"configured", false}})},
      {"keyStatus", {}, value({{"configured", false}})},
      // The shell's sheet and panels are dismissed at once.
      {"configureKey", {}, value({{"configured", false}})},
      {"exportCSV", {{"content", "a,b"}}, value({{"saved", false}})},
      {"exportCSV", {}, failure("קובץ הייצוא גדול מדי או אינו תקין.")},
      {"importCSV", {}, value({{"cancelled", true}})},
      {"print", {}, value({{"ok", true}})},
      {"openURL", {{"url", "https://example.org/a"}}, value({{"ok", true}})},
      {"openURL",
       {{"url", "http://example.org/a"}},
       failure("אפשר לפתוח קישורי HTTPS תקינים בלבד.")},
      {"announce", {{"text", "הסיכום"}}, value({{"ok", true}})},
      {"announce", {{"text", 1}}, failure("המידע אינו בפורמט תקין.")},
      // The network actions reach their clients, which ask their own hosts and, with no
      // network and nothing stored, answer their own failures.
      {"history",
       {{"symbol", "SPY"}},
       failure("נתוני Yahoo Finance אינם זמינים כרגע. אין נתונים שמורים לסמל זה. יש לבדוק רשת "
               "ולנסות שוב.")},
      {"history", {{"symbol", "../../etc/passwd"}}, failure("סמל השוק אינו נתמך.")},
      {"cpi",
       {},
       failure("נתוני מדד המחירים לצרכן של הלמ״ס אינם זמינים או שהסדרה שהתקבלה חלקית. אין "
               "נתוני מדד תקינים שמורים. יש לרענן כשיש חיבור רשת.")},
      {"chat", {}, failure("פרטי השיחה אינם תקינים. יש לבחור מודל ולכתוב שאלה.")},
      // Only the smoke test reports.
      {"smokeReport", {{"ok", true}}, failure("הפעולה אינה נתמכת.")},
      {"unknownCommand", {}, failure("הפעולה אינה נתמכת.")},
  };
  sendInTurn(*delegate, cases);
  EXPECT_EQ(shell.prints, 1);
  EXPECT_EQ(shell.browsed, std::vector<std::string>{"https://example.org/a"});
  EXPECT_EQ(shell.announced, std::vector<std::string>{"הסיכום"});
  EXPECT_EQ(shell.terminations, 0);
  // Each client asked its own hosts: the Claude API, both chart hosts, the index; nothing for
  // what was refused before the network.
  const auto urls = offline->urls();
  ASSERT_EQ(urls.size(), 4u);
  EXPECT_EQ(urls[0], "https://claude.test/v1/models?limit=100");
  EXPECT_TRUE(urls[1].starts_with("https://chart-one.test/v8/finance/chart/SPY?")) << urls[1];
  EXPECT_TRUE(urls[2].starts_with("https://chart-two.test/v8/finance/chart/SPY?")) << urls[2];
  EXPECT_TRUE(urls[3].starts_with("https://index.test/index/data/price?id=120010")) << urls[3];
}

TEST_F(AppDelegateTest, WithoutASessionTheNetworkActionsAreNotSupported) {
  auto delegate = make();
  delegate->launch();
  auto failure = [](const char* text) { return Outcome(std::unexpected(Failure(text))); };
  // A symbol off the list is still refused as such first.
  const ActionCase cases[] = {
      {"history", {{"symbol", "SPY"}}, failure("הפעולה אינה נתמכת.")},
      {"history", {{"symbol", "../../etc/passwd"}}, failure("סמל השוק אינו נתמך.")},
      {"cpi", {}, failure("הפעולה אינה נתמכת.")},
      {"models", {}, failure("הפעולה אינה נתמכת.")},
      {"chat", {}, failure("הפעולה אינה נתמכת.")},
  };
  sendInTurn(*delegate, cases);
}

TEST_F(AppDelegateTest, TheSmokeReportEndsTheRunUnanswered) {
  auto delegate = make(true);
  delegate->launch();
  ::testing::internal::CaptureStdout();
  delegate->receive(message("smoke", "smokeReport", {{"ok", true}}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SMOKE_RESULT: {\"ok\":true}\n");
  EXPECT_EQ(shell.terminations, 1);
  testing::runMainLoopFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(shell.scripts.empty());
}

TEST_F(AppDelegateTest, AnswersAfterTheDelegateIsGoneAreDropped) {
  auto delegate = make();
  delegate->launch();
  delegate->receive(message("1", "loadState"));
  delegate.reset();
  testing::runMainLoopFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(shell.scripts.empty());
}

TEST_F(AppDelegateTest, PrintAndOpenURLReachTheShell) {
  auto delegate = make();
  delegate->launch();
  delegate->receive(message("1", "print"));
  json::Object link;
  link["url"] = "https://example.org/a";
  delegate->receive(message("2", "openURL", link));
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return shell.scripts.size() == 2; }));
  EXPECT_EQ(shell.prints, 1);
  EXPECT_EQ(shell.browsed, std::vector<std::string>{"https://example.org/a"});
}

TEST_F(AppDelegateTest, NavigationFollowsThePolicy) {
  auto delegate = make();
  delegate->launch();
  EXPECT_TRUE(delegate->decideNavigation({pageURL(), false}));
  EXPECT_FALSE(delegate->decideNavigation({"https://example.org/", false}));
  EXPECT_TRUE(shell.browsed.empty());
  EXPECT_FALSE(delegate->decideNavigation({"https://example.org/", true}));
  delegate->newWindowRequested("https://example.org/new");
  delegate->newWindowRequested("file:///etc/passwd");
  delegate->newWindowRequested(std::nullopt);
  EXPECT_EQ(shell.browsed,
            (std::vector<std::string>{"https://example.org/", "https://example.org/new"}));
}

TEST_F(AppDelegateTest, ProvisionalFailuresOtherThanCancelEndTheRunOnce) {
  auto delegate = make();
  delegate->launch();
  delegate->provisionalLoadFailed(true);
  EXPECT_TRUE(shell.alerts.empty());
  delegate->provisionalLoadFailed(false);
  delegate->provisionalLoadFailed(false);
  ASSERT_EQ(shell.alerts.size(), 1u) << "one alert while the first is up";
  EXPECT_EQ(shell.alerts[0].informative, kLoadFailed);
  shell.alerts[0].dismissed();
  EXPECT_EQ(shell.terminations, 1);
}

TEST_F(AppDelegateTest, ADeadWebProcessIsReloadedOnceThenTheRunEnds) {
  auto delegate = make();
  delegate->launch();
  delegate->loadFinished();
  delegate->webProcessTerminated();
  EXPECT_EQ(shell.reloads, 1);
  delegate->loadFinished();
  delegate->webProcessTerminated();  // after a good load: reloaded again
  EXPECT_EQ(shell.reloads, 2);
  EXPECT_TRUE(shell.alerts.empty());
  delegate->webProcessTerminated();  // again before the page came back
  EXPECT_EQ(shell.reloads, 2);
  ASSERT_EQ(shell.alerts.size(), 1u);
  EXPECT_EQ(shell.alerts[0].message, kCannotOpen);
  EXPECT_EQ(shell.alerts[0].informative, kLoadFailed);
  shell.alerts[0].dismissed();
  EXPECT_EQ(shell.terminations, 1);
}

TEST_F(AppDelegateTest, ReopenPresentsTheSameWindow) {
  auto delegate = make();
  delegate->launch();
  delegate->reopen();
  EXPECT_EQ(shell.presents, 1);
  EXPECT_EQ(shell.opened.size(), 1u);
}

TEST_F(AppDelegateTest, OutsideTheSmokeTestNoScriptRunsAfterALoad) {
  auto delegate = make(false);
  delegate->launch();
  delegate->loadFinished();
  testing::runMainLoopFor(std::chrono::milliseconds(2300));
  EXPECT_TRUE(shell.scripts.empty());
}

TEST_F(AppDelegateTest, TheSmokeTestRunsItsScriptAfterEachFinishedLoad) {
  auto delegate = make(true);
  delegate->launch();
  delegate->loadFinished();
  delegate->loadFinished();
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return shell.scripts.size() == 2; },
                                        std::chrono::seconds(20)));
  EXPECT_EQ(shell.scripts[0], smoke::script());
  EXPECT_EQ(shell.scripts[1], smoke::script());
}

}  // namespace
}  // namespace zivra
