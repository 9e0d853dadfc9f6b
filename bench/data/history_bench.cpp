// How much the history road costs above the work it cannot avoid:
//   cached: a fresh 1 MB chart record from the dispatcher call to the finished reply text,
//           against reading and parsing the same record on the storage queue and handing a
//           copy of its bytes to the main thread, the work an answer that must be checked
//           cannot skip (goal: 1.3x);
//   fetched: a 1 MB chart document from a loopback server through the session to the
//           envelope, against a bare curl transfer of the same bytes plus the parse (goal: 1.5x).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "base/files.hpp"
#include "base/iso8601.hpp"
#include "base/main_queue.hpp"
#include "base/serial_queue.hpp"
#include "bridge/dispatcher.hpp"
#include "data/chart_request.hpp"
#include "data/envelope.hpp"
#include "data/market_history.hpp"
#include "linux/allocator.hpp"
#include "linux/curl_session.hpp"
#include "linux/linux_platform.hpp"
#include "storage/storage.hpp"
#include "support/bridge_calls.hpp"
#include "support/https_test_server.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

using Clock = std::chrono::steady_clock;

// A chart document of about a megabyte: twenty years of daily quotes.
std::string megabyteChart() {
  std::string timestamps, closes, volumes;
  for (int day = 0; day < 5200; ++day) {
    const char* sep = day ? "," : "";
    // Appended piece by piece: GCC 12 sees a false overlap in `sep + std::string` at -O2.
    timestamps.append(sep).append(std::to_string(946857600 + day * 86400));
    closes.append(sep).append(std::to_string(100.0 + day * 0.013));
    volumes.append(sep).append(std::to_string(1000000 + day * 7));
  }
  std::string quote = R"({"open":[)" + closes + R"(],"high":[)" + closes + R"(],"low":[)" + closes +
                      R"(],"close":[)" + closes + R"(],"volume":[)" + volumes + "]}";
  return R"({"chart":{"result":[{"meta":{"symbol":"SPY","currency":"USD"},"timestamp":[)" +
         timestamps + R"(],"indicators":{"quote":[)" + quote + R"(],"adjclose":[{"adjclose":[)" +
         closes + R"(]}]}}],"error":null}})";
}

std::map<std::string, double> perIteration;  // microseconds, by benchmark name

// A benchmark that stopped on an error leaves no figure, so its ratio is not printed.
void record(benchmark::State& state, const char* name, Clock::duration total) {
  if (state.error_occurred() || state.iterations() == 0) return;
  perIteration[name] = std::chrono::duration<double, std::micro>(total).count() /
                       static_cast<double>(state.iterations());
}

// A breach of the bridge's rules, kept to end the run with, since a benchmark has no test to fail.
testing::BridgeCalls::Breach keepInto(std::vector<std::string>& breaches) {
  return [&breaches](const std::string& what) { breaches.push_back(what); };
}

struct CachedSetup {
  testing::TempDir dir;
  std::optional<Storage> storage;
  std::string recordBytes;
  std::string page;

  CachedSetup() {
    std::filesystem::create_directories(dir / "web");
    (void)files::replace(dir / "web" / "index.html", "<html></html>");
    storage.emplace(*makeStorage(dir / "web", "com.example.bench", dir / "data", dir / "cache"));
    json::Object record;
    record["data"] = json::parse(megabyteChart())->get_object();
    record["fetchedAt"] = iso8601::format(std::chrono::system_clock::now());
    recordBytes = *json::writeSorted(record);
    (void)files::replace(storage->cache.folder() / "SPY.json", recordBytes);
    page = "file://" + (dir / "web" / "index.html").string();
  }
};

void CachedHistoryReply(benchmark::State& state) {
  CachedSetup setup;
  SerialQueue io("bench.storage");
  Settings settings;
  testing::HttpsTestServer unused;
  CurlSession session(settings);
  MarketHistory market(setup.storage->cache, io, session, systemClock(), settings);
  // The page's end writes each answer's reply line as the application does, the work the
  // figure holds; its checks and the reading of the line come after the measured time.
  std::vector<std::string> breaches;
  testing::BridgeCalls calls(keepInto(breaches), testing::BridgeCalls::Keeping::asReplyLine);
  ActionTable actions;
  actions.emplace("history", std::bind_front(&MarketHistory::history, &market));
  Dispatcher dispatcher(setup.storage->root, std::move(actions), calls.target());
  ScriptMessage message;
  message.isMainFrame = true;
  message.frameURL = setup.page;
  message.body = *json::parse(R"({"id":"1","action":"history","payload":{"symbol":"SPY"}})");

  Clock::duration total{};
  long call = 0;
  for (auto _ : state) {
    // Each call under an id of its own, as the page numbers them.
    const std::string id = std::to_string(++call);
    message.body.get_object()["id"] = id;
    const auto start = Clock::now();
    const auto before = calls.arrived();
    calls.during([&] { dispatcher.receive(message); });
    while (calls.arrived() == before) g_main_context_iteration(nullptr, TRUE);
    // The first answer is read back whole, after the measured time; reading each would leave
    // the caches cold for the next call, so the others are checked as they arrived and their
    // lines let go, as the application lets a line go once the page ran it.
    if (call > 1) calls.forget(id);
    const auto took = Clock::now() - start;
    total += took;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    if (call == 1) {
      const auto answer = calls.take(id);
      const auto* cached =
          answer && answer->is_object() ? answer->get_object().if_contains("cached") : nullptr;
      if (!cached || *cached != json::Value(true)) {
        state.SkipWithError("no cached answer");
        break;
      }
    }
    if (!breaches.empty()) {
      state.SkipWithError(breaches.front().c_str());
      break;
    }
  }
  record(state, "cached", total);
}

void CachedRecordAlone(benchmark::State& state) {
  CachedSetup setup;
  SerialQueue io("bench.storage");
  const auto path = setup.storage->cache.folder() / "SPY.json";
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    bool done = false;
    // On the threads the answer must use: the file on the storage queue, the text on main.
    io.post([&path, &done] {
      auto bytes = files::read(path);
      auto value = json::parse(*bytes);
      benchmark::DoNotOptimize(value);
      mainQueue::post([text = std::string(*bytes), &done]() mutable {
        benchmark::DoNotOptimize(text);
        done = true;
      });
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    total += Clock::now() - start;
  }
  record(state, "cached baseline", total);
}

struct FetchSetup {
  std::string body = megabyteChart();
  testing::HttpsTestServer server;
  FetchSetup() {
    server.otherwise([this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
  }
};

void FetchedEnvelope(benchmark::State& state) {
  FetchSetup setup;
  Settings settings;
  settings.caBundle = testing::HttpsTestServer::caBundle();
  CurlSession session(settings);
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    std::promise<bool> done;
    auto request = *chartRequest("SPY", setup.server.host(), std::chrono::system_clock::now(),
                                 std::chrono::seconds(12));
    session.start(std::move(request), [&done](net::Fetched fetched) {
      auto document = chartDocument(fetched);
      if (!document) return done.set_value(false);
      json::Object record;
      record["data"] = std::move(*document);
      record["fetchedAt"] = iso8601::format(std::chrono::system_clock::now());
      auto answer = historyEnvelope(record, false, false);
      benchmark::DoNotOptimize(answer);
      done.set_value(true);
    });
    const bool ok = done.get_future().get();
    total += Clock::now() - start;
    if (!ok) {
      state.SkipWithError("no document");
      break;
    }
  }
  record(state, "fetched", total);
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void FetchedBareCurl(benchmark::State& state) {
  FetchSetup setup;
  CURL* curl = curl_easy_init();
  const auto url = setup.server.url("/v8/finance/chart/SPY");
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, testing::HttpsTestServer::caBundle().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) {
      state.SkipWithError("transfer failed");
      break;
    }
    auto value = json::parse(body);
    benchmark::DoNotOptimize(value);
    total += Clock::now() - start;
  }
  curl_easy_cleanup(curl);
  record(state, "fetched baseline", total);
}

// Timed by hand: the reading of each reply line after its call is no part of the figure.
BENCHMARK(CachedHistoryReply)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(CachedRecordAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FetchedEnvelope)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FetchedBareCurl)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whether the figure could be measured; a missed goal is reported, not failed.
bool printRatio(const char* name, const char* baseline, double goal) {
  if (!perIteration.contains(name) || !perIteration.contains(baseline)) {
    std::printf("%-8s could not be measured\n", name);
    return false;
  }
  const double ratio = perIteration[name] / perIteration[baseline];
  std::printf("%-8s %.2fx of its baseline  goal <= %.2fx  %s\n", name, ratio, goal,
              ratio <= goal ? "met" : "MISSED");
  return true;
}

}  // namespace
}  // namespace zivra

int main(int argc, char** argv) {
  zivra::installLinuxPlatform();
  // The allocator's policy of the application.
  zivra::keepLargeBlocksForReuse();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const bool cached = zivra::printRatio("cached", "cached baseline", 1.3);
  const bool fetched = zivra::printRatio("fetched", "fetched baseline", 1.5);
  return cached && fetched ? 0 : 1;
}
