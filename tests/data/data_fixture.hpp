#pragma once

// What the market-history and price-index tests share: cache records in a temporary folder,
// a clock that moves only when the test moves it, the real session trusting the test
// authority, loopback servers shaped like the real services, and the page's end of the calls,
// which checks every answer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/iso8601.hpp"
#include "base/json.hpp"
#include "base/serial_queue.hpp"
#include "base/settings.hpp"
#include "linux/curl_session.hpp"
#include "protocol/completion.hpp"
#include "storage/cache_records.hpp"
#include "support/bridge_calls.hpp"
#include "support/fake_clock.hpp"
#include "support/https_test_server.hpp"
#include "support/test_support.hpp"

namespace zivra::testing {

using namespace std::chrono_literals;

inline json::Object object(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value && value->is_object()) << text;
  return value && value->is_object() ? value->get_object() : json::Object{};
}

inline std::string isoTime(std::chrono::system_clock::time_point time) {
  return iso8601::format(time);
}

// Where the tests' clock starts: 2026-10-20T06:24:37Z, a whole second.
inline std::chrono::system_clock::time_point startOfTheTests() {
  using namespace std::chrono;
  return sys_days{year{2026} / 10 / 20} + hours{6} + minutes{24} + seconds{37};
}

// A record on disk, as the application writes it.
inline std::string recordText(const json::Object& data, std::string_view fetchedAt,
                              std::string_view extra = "") {
  std::string text = R"({"data":)" + *json::writeSorted(data) + R"(,"fetchedAt":")" +
                     std::string(fetchedAt) + "\"";
  if (!extra.empty()) text.append(",").append(extra);
  return text + "}";
}

class DataFixture : public ::testing::Test {
 protected:
  DataFixture() {
    std::filesystem::create_directories(dir / "web" / "history");
    auto made = CacheRecords::make(dir / "cache", dir / "web" / "history");
    if (!made) {
      ADD_FAILURE() << made.error().errorDescription;
      std::abort();
    }
    records.emplace(std::move(*made));
    settings.caBundle = HttpsTestServer::caBundle();
  }

  // Sends one call through a reply completion and waits for its one answer.
  template <class Start>
  Outcome answer(Start start) {
    return calls([&](Completion done) { start(std::move(done)); });
  }

  void writeCache(std::string_view source, const std::string& text) {
    ASSERT_TRUE(files::replace(records->folder() / CacheRecords::filename(source), text));
  }
  void writeSeed(std::string_view source, const std::string& text) {
    ASSERT_TRUE(files::replace(records->seeds() / CacheRecords::filename(source), text));
  }
  std::optional<std::string> cacheFile(std::string_view source) const {
    auto bytes = files::read(records->folder() / CacheRecords::filename(source));
    if (!bytes) return std::nullopt;
    return *bytes;
  }

  // An address where nothing listens: a server that has been stopped.
  static std::string deadHost() {
    HttpsTestServer server;
    server.stop();
    return server.host();
  }

  TempDir dir;
  std::optional<CacheRecords> records;
  FakeClock clock{startOfTheTests()};
  Settings settings;
  BridgeCalls calls;
};

}  // namespace zivra::testing
