#include "support/https_test_server.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace zivra::testing {
namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A bare client that trusts only the test authority.
long get(const std::string& url, std::string& body) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, HttpsTestServer::caBundle().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

TEST(HttpsTestServer, ServesBothHostTextsUnderTheTestAuthorityAndRecords) {
  HttpsTestServer server;
  server.on("/a", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello", "text/plain");
  });
  for (const auto& host : {server.host(), server.localhostHost()}) {
    SCOPED_TRACE(host);
    std::string body;
    EXPECT_EQ(get("https://" + host + "/a?x=%5E1", body), 200);
    EXPECT_EQ(body, "hello");
  }
  std::string missing;
  EXPECT_EQ(get(server.url("/b"), missing), 404);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/a?x=%5E1");
  EXPECT_EQ(seen[0].path, "/a");
  EXPECT_EQ(seen[0].header("host"), server.host());
  EXPECT_EQ(seen[1].header("Host"), server.localhostHost());
  EXPECT_FALSE(seen[0].hasHeader("REMOTE_ADDR"));
  EXPECT_GE(server.connections(), 3u);
}

TEST(HttpsTestServer, StopWakesAStalledHandlerAndEndsServing) {
  HttpsTestServer server;
  std::atomic<int> woken = -1;  // -1 while the handler waits; then whether it saw the stop
  server.on("/stall", [&server, &woken](const httplib::Request&, httplib::Response& res) {
    woken = server.waitForStop(std::chrono::minutes(2)) ? 1 : 0;
    res.set_content("late", "text/plain");
  });
  std::thread client([&] {
    std::string body;
    get(server.url("/stall"), body);
  });
  while (server.requestCount() == 0) std::this_thread::yield();
  EXPECT_EQ(woken, -1) << "the handler did not stall";
  const auto start = std::chrono::steady_clock::now();
  server.stop();
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(woken, 1) << "the handler was not woken by the stop";

  std::string body;
  EXPECT_EQ(get(server.url("/stall"), body), 0) << "still serving after the stop";
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace zivra::testing
