// The foundation's costs, each printed at the end as a ratio to a baseline measured in the
// same run, so the figures compare across machines:
//   an accepted keyStatus message through the dispatcher  vs  parsing the same message;
//   StateFile::save of a 4,000,000-byte state             vs  write, fsync and rename of the bytes;
//   cached of a 1 MB chart record                         vs  reading and parsing the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "assistant/key_store.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/serial_queue.hpp"
#include "base/url.hpp"
#include "bridge/dispatcher.hpp"
#include "linux/linux_platform.hpp"
#include "storage/storage.hpp"
#include "support/benchmark_outcome.hpp"
#include "support/bridge_calls.hpp"

namespace zivra {
namespace {

namespace fs = std::filesystem;

// The message parsed alone and dispatched; the dispatched one carries a call number of its own
// in the id's eight digits, as the page numbers its calls.
constexpr std::string_view kMessage = R"({"id":"00000000","action":"keyStatus","payload":{}})";

// A keyring that answers at once: the figure is the dispatcher's, not the keyring's.
class QuietKeychain final : public Keychain {
 public:
  KeychainStatus find(const KeychainItem&, bool) override { return KeychainStatus::itemNotFound; }
  KeychainStatus read(const KeychainItem&, std::string&) override {
    return KeychainStatus::itemNotFound;
  }
  KeychainStatus update(const KeychainItem&, std::string_view) override {
    return KeychainStatus::itemNotFound;
  }
  KeychainStatus add(const KeychainItem&, std::string_view) override {
    return KeychainStatus::success;
  }
  KeychainStatus remove(const KeychainItem&) override { return KeychainStatus::itemNotFound; }
};

// A private folder for the run, removed at exit.
const fs::path& workFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "zivra-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

Storage& benchStore() {
  static Storage storage = [] {
    fs::create_directories(workFolder() / "web");
    auto made = makeStorage(workFolder() / "web", "com.example.bench", workFolder() / "data",
                            workFolder() / "cache");
    if (!made) std::abort();
    return std::move(*made);
  }();
  return storage;
}

void ParseMessage(benchmark::State& state) {
  for (auto _ : state) {
    auto value = json::parse(kMessage);
    benchmark::DoNotOptimize(value);
  }
}

// Writes the call's number into the id's eight digits.
void numberCall(std::string& message, std::size_t digits, std::uint32_t call) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int place = 7; place >= 0; --place, call >>= 4) message[digits + place] = kHex[call & 15];
}

void DispatchKeyStatus(benchmark::State& state) {
  SerialQueue io("com.example.bench.storage");
  QuietKeychain keychain;
  KeyStore keys(keychain, "com.example.bench");
  // The page's end keeps only that each answer came, where and when, and checks them all after
  // the run: the figure holds no work of its own.
  std::vector<std::string> breaches;
  testing::BridgeCalls calls([&breaches](const std::string& what) { breaches.push_back(what); },
                             testing::BridgeCalls::Keeping::arrivalOnly);
  ActionTable actions;
  actions.emplace("keyStatus", std::bind_front(keyStatus, std::ref(keys)));
  Dispatcher dispatcher(benchStore().root, std::move(actions), calls.target());
  const auto frame = fileURL(benchStore().root.folder() / "index.html");
  std::string message(kMessage);
  const auto digits = message.find("00000000");
  std::uint32_t call = 0;
  for (auto _ : state) {
    numberCall(message, digits, ++call);
    auto body = json::parse(message);
    calls.during([&] { dispatcher.receive(ScriptMessage{std::move(*body), true, frame}); });
    // The answer's main-queue task is part of its road.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  calls.check();
  if (!breaches.empty()) {
    state.SkipWithError(breaches.front().c_str());
  } else if (calls.order().size() != static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("unanswered");
  }
}

json::Object stateOfSize(std::size_t bytes) {
  json::Object object;
  object["s"] = std::string(bytes - 8, 'x');
  return object;
}

void WriteFsyncRename(benchmark::State& state) {
  const auto bytes = *json::writeSorted(stateOfSize(4'000'000));
  const auto target = workFolder() / "baseline.json";
  const auto temporary = workFolder() / ".baseline.json.tmp";
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
      state.SkipWithError("baseline write failed");
      break;
    }
  }
}

void StoreSave(benchmark::State& state) {
  const auto big = stateOfSize(4'000'000);
  for (auto _ : state) {
    if (!benchStore().state.save(big)) {
      state.SkipWithError("save failed");
      break;
    }
  }
}

// A chart document of about 1 MB, shaped like a day-by-day history.
json::Object chartDocument() {
  json::Array timestamps, closes;
  for (int i = 0; i < 40'000; ++i) {
    timestamps.emplace_back(std::int64_t{1'600'000'000} + std::int64_t{i} * 86'400);
    closes.emplace_back(4000.0 + i * 0.37 + (i % 7) * 0.013);
  }
  json::Object quote{{"close", closes}};
  json::Object result{{"timestamp", timestamps},
                      {"indicators", json::Object{{"quote", json::Array{quote}}}},
                      {"meta", json::Object{{"symbol", "SPY"}, {"currency", "USD"}}}};
  return json::Object{{"chart", json::Object{{"result", json::Array{result}}, {"error", nullptr}}}};
}

void ReadAndParse(benchmark::State& state) {
  benchStore().cache.writeRecord("SPY", chartDocument(), std::chrono::system_clock::now());
  const auto path = benchStore().cache.folder() / CacheRecords::filename("SPY");
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
  for (auto _ : state) {
    auto bytes = files::read(path);
    auto value = json::parse(*bytes);
    benchmark::DoNotOptimize(value);
  }
}

void Cached(benchmark::State& state) {
  benchStore().cache.writeRecord("SPY", chartDocument(), std::chrono::system_clock::now());
  for (auto _ : state) {
    auto record = benchStore().cache.cached("SPY");
    if (!record) {
      state.SkipWithError("no record");
      break;
    }
    benchmark::DoNotOptimize(record);
  }
}

// Keeps each benchmark's time per iteration, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !zivra::bench::stoppedOnError(run)) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace zivra

int main(int argc, char** argv) {
  zivra::installLinuxPlatform();
  using namespace zivra;
  benchmark::RegisterBenchmark("ParseMessage", ParseMessage);
  benchmark::RegisterBenchmark("DispatchKeyStatus", DispatchKeyStatus);
  benchmark::RegisterBenchmark("WriteFsyncRename", WriteFsyncRename)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("StoreSave", StoreSave)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReadAndParse", ReadAndParse)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Cached", Cached)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  struct Figure {
    const char* what;
    const char* measured;
    const char* baseline;
    double goal;  // none (0) for a figure no person waits on
  } figures[] = {
      // Microseconds inside one process that no person feels: a figure to watch, not a goal.
      {"keyStatus through the dispatcher / parse alone", "DispatchKeyStatus", "ParseMessage", 0},
      {"StateFile::save of 4,000,000 bytes / write+fsync+rename", "StoreSave", "WriteFsyncRename",
       1.3},
      {"cached of a 1 MB record / read+parse", "Cached", "ReadAndParse", 1.2},
  };
  std::printf("\n");
  // A missed goal is reported; a figure without its two measurements fails the run.
  int status = 0;
  for (const auto& figure : figures) {
    auto measured = reporter.times.find(figure.measured);
    auto baseline = reporter.times.find(figure.baseline);
    if (measured == reporter.times.end() || baseline == reporter.times.end()) {
      std::printf("%-55s could not be measured\n", figure.what);
      status = 1;
      continue;
    }
    const double ratio = measured->second / baseline->second;
    if (figure.goal > 0) {
      std::printf("%-55s %6.2fx  goal <= %.2fx  %s\n", figure.what, ratio, figure.goal,
                  ratio <= figure.goal ? "met" : "MISSED");
    } else {
      std::printf("%-55s %6.2fx\n", figure.what, ratio);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(workFolder(), ignored);
  return status;
}
