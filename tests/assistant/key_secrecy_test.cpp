// The key must never reach the page, a log line or a file: a full scripted exchange with a
// sentinel key, where the service even echoes the key in its error bodies, beside market
// history, the price index and a CSV export, and a look at everything the page was told,
// everything printed and everything on disk (state, cache records, the CSV file).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assistant/claude_api_fake.hpp"
#include "assistant/claude_client.hpp"
#include "assistant/key_store.hpp"
#include "base/clock.hpp"
#include "base/serial_queue.hpp"
#include "bridge/dispatcher.hpp"
#include "csv/csv_export.hpp"
#include "csv/file_panels.hpp"
#include "data/market_history.hpp"
#include "data/price_index.hpp"
#include "linux/curl_session.hpp"
#include "protocol/reply.hpp"
#include "storage/storage.hpp"
#include "support/bridge_calls.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using testing::FakeClaudeApi;

const std::string kSentinel = "sk-ant-api03-SENTINEL9q7Zx4Kw2Vb8Lm5Rt3Yh6-secretTail";
// Distinctive parts: none of them may show up anywhere either.
const std::vector<std::string> kParts = {kSentinel, "SENTINEL9q7Zx4Kw2Vb8Lm5Rt3Yh6", "secretTail",
                                         "9q7Zx4Kw2Vb8"};

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A save panel that always chooses the same file.
class ChosenPath final : public FilePanels {
 public:
  explicit ChosenPath(std::filesystem::path path) : path_(std::move(path)) {}
  void beginSavePanel(const std::string&,
                      MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) override {
    done(path_);
  }
  void beginOpenPanel(MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) override {
    done(std::nullopt);
  }

 private:
  std::filesystem::path path_;
};

bool leaks(const std::string& text) {
  for (const auto& part : kParts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(KeySecrecy, TheKeyReachesOnlyTheClaudeApi) {
  testing::TempDir home;
  const auto root = home / "web";
  std::filesystem::create_directories(root);
  std::ofstream(root / "index.html") << "<!doctype html><title>זיברה</title>";
  auto storage = makeStorage(root, "com.tarvic.zivra.test", home / "data", home / "cache");
  ASSERT_TRUE(storage) << storage.error().errorDescription;

  FakeClaudeApi api;
  testing::FakeKeychain keychain;
  KeyStore keys{keychain, "com.tarvic.zivra.test"};
  ASSERT_TRUE(keys.save(kSentinel));
  CurlSession session{api.settings()};
  ClaudeClient client{keys, session, api.settings()};
  testing::BridgeCalls page;
  SerialQueue io("com.tarvic.zivra.test.storage");
  // The actions of the exchange, wired as the application wires them.
  ActionTable actions;
  actions.emplace("saveState", std::bind_front(saveState, std::cref(storage->state), std::ref(io)));
  actions.emplace("loadState", std::bind_front(loadState, std::cref(storage->state), std::ref(io)));
  actions.emplace("keyStatus", std::bind_front(keyStatus, std::ref(keys)));
  actions.emplace("removeKey", std::bind_front(removeKey, std::ref(keys)));
  actions.emplace("models", std::bind_front(&ClaudeClient::models, &client));
  actions.emplace("chat", std::bind_front(&ClaudeClient::chat, &client));
  // The cache and the CSV file are written in the same run: the market history answered by
  // a loopback chart host, the price index failing on a host that is down, and a CSV export
  // into the home.
  testing::HttpsTestServer chart;
  chart.otherwise([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"chart":{"result":[{"timestamp":[1,2]}]}})", "application/json");
  });
  testing::HttpsTestServer down;
  down.stop();
  Settings data = api.settings();
  data.chartPrimaryHost = chart.host();
  data.chartSecondaryHost = down.host();
  data.cpiHost = down.host();
  MarketHistory history(storage->cache, io, session, systemClock(), data);
  PriceIndex cpi(storage->cache, io, session, systemClock(), data);
  ChosenPath panels(home / "export.csv");
  CsvExport csvExport(panels, io);
  actions.emplace("history", std::bind_front(&MarketHistory::history, &history));
  actions.emplace("cpi", std::bind_front(&PriceIndex::cpi, &cpi));
  actions.emplace("exportCSV", std::bind_front(&CsvExport::exportCSV, &csvExport));
  Dispatcher dispatcher(storage->root, std::move(actions), page.target());

  const std::string frame = "file://" + (root / "index.html").string();
  int sent = 0;
  auto send = [&](const char* action, json::Object payload) {
    ScriptMessage message;
    message.body = json::Object{
        {"id", std::to_string(++sent)}, {"action", action}, {"payload", std::move(payload)}};
    message.isMainFrame = true;
    message.frameURL = frame;
    page.during([&] { dispatcher.receive(message); });
    SCOPED_TRACE(action);
    page.await(std::to_string(sent), 60s);
  };
  const json::Object chat{
      {"model", "claude-test-1"},
      {"messages", json::Array{json::Object{{"role", "user"}, {"content", "כמה אחסוך?"}}}},
      {"context", json::Object{{"balance", 1000}}}};
  const std::string echoed =
      testing::apiError("authentication_error", "invalid x-api-key " + kSentinel);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  send("saveState", {{"state", json::Object{{"plan", json::Object{{"monthly", 1500}}}}}});
  send("keyStatus", {});
  send("models", {});
  send("chat", chat);
  api.answerWith({401, echoed});
  send("chat", chat);
  api.answerWith({500, echoed});
  send("models", {});
  api.answerWith({413, "too large for key " + kSentinel, "text/plain"});
  send("chat", chat);
  api.answerWith({200, "not json " + kSentinel, "text/plain"});
  send("models", {});
  api.answerWith({302, echoed});
  send("chat", chat);
  api.answerNormally();
  send("chat", {{"model", "claude test"}, {"messages", json::Array{}}});
  send("loadState", {});
  send("history", {{"symbol", "SPY"}});
  send("cpi", {});
  send("exportCSV", {{"content", "שנה,יתרה\n2030,1000\n"}, {"filename", "zivra.csv"}});
  send("removeKey", {});
  send("models", {});
  const std::string printed =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  // The exchange happened as scripted: the key went to the API on every request sent.
  const auto seen = api.server.requests();
  ASSERT_EQ(seen.size(), 7u);
  for (const auto& request : seen) EXPECT_EQ(request.header("x-api-key"), kSentinel);
  // Everything the page was told, as the reply lines it ran.
  std::vector<std::string> told;
  for (const auto& id : page.order()) {
    auto call = replyCall(id, page.answer(id));
    told.push_back(call ? *call : "(no reply call) " + id);
  }
  ASSERT_EQ(told.size(), 16u);
  EXPECT_NE(told[3].find("החיסכון צפוי לגדול."), std::string::npos) << told[3];
  EXPECT_NE(told[15].find("לא נמצא מפתח Claude זמין"), std::string::npos);

  for (const auto& call : told) EXPECT_FALSE(leaks(call)) << call;
  EXPECT_FALSE(leaks(printed)) << printed;

  // Everything written below the test's home: the state file and whatever else appeared.
  bool sawStateFile = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    if (!entry.is_regular_file()) continue;
    sawStateFile = sawStateFile || entry.path() == storage->state.path();
    EXPECT_FALSE(leaks(readAll(entry.path()))) << entry.path();
    EXPECT_FALSE(leaks(entry.path().string()));
  }
  EXPECT_TRUE(sawStateFile);
  EXPECT_TRUE(std::filesystem::exists(home / "export.csv"));
  EXPECT_TRUE(std::filesystem::exists(storage->cache.folder() / CacheRecords::filename("SPY")));
  EXPECT_FALSE(leaks(readAll(testing::HttpsTestServer::caBundle())));
}

}  // namespace
}  // namespace zivra
