#include "data/market_history.hpp"

#include <gtest/gtest.h>

#include "base/failure.hpp"
#include "base/version.hpp"
#include "data/chart_request.hpp"
#include "data_fixture.hpp"
#include "protocol/reply.hpp"
#include "support/manual_main_queue.hpp"
#include "support/reply_engine.hpp"
#include "support/test_documents.hpp"

namespace zivra::testing {
namespace {

// A chart answer shaped like the service's: meta, timestamps, quotes with nulls inside the
// arrays, adjusted closes and dividends keyed by timestamp strings.
constexpr const char* kChart = R"({"chart":{"result":[{"meta":{"currency":"USD","symbol":"SPY",
"exchangeName":"PCX","instrumentType":"ETF","firstTradeDate":728317800,"regularMarketPrice":512.3,
"gmtoffset":-14400,"timezone":"EDT","dataGranularity":"1d","range":""},
"timestamp":[728317800,728404200,728490600],
"events":{"dividends":{"728404200":{"amount":0.318,"date":728404200}}},
"indicators":{"quote":[{"open":[43.97,null,44.22],"high":[43.97,44.25,null],
"low":[43.75,43.97,44.19],"close":[43.94,44.25,44.34],"volume":[1003200,480500,null]}],
"adjclose":[{"adjclose":[24.84,25.01,null]}]}}],"error":null}})";

constexpr const char* kUnknownSymbol =
    R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data found, symbol may be delisted"}}})";

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

void chart(httplib::Response& res, const std::string& body = kChart) {
  res.set_content(body, "application/json");
}

// A valid chart document of exactly `size` bytes.
std::string paddedChart(std::size_t size) {
  const std::string head = R"({"chart":{"result":[{"pad":")";
  const std::string tail = R"("}]}})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Sends a body in chunks, without a length the client could check first.
void chunked(httplib::Response& res, std::shared_ptr<const std::string> body) {
  res.set_chunked_content_provider(
      "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        const auto length = std::min<std::size_t>(64 * 1024, body->size() - offset);
        return sink.write(body->data() + offset, length);
      });
}

// "…T06:24:37Z" as "…T06:24:37.25+00:00".
std::string withFraction(std::string time) {
  return time.substr(0, time.size() - 1) + ".25+00:00";
}

class MarketHistoryTest : public DataFixture {
 protected:
  MarketHistoryTest() {
    settings.chartPrimaryHost = primary.host();
    settings.chartSecondaryHost = secondary.host();
  }

  // The page's payload: the symbol, and the refresh flag when asked for.
  static json::Object payload(std::string_view symbol, bool refresh = false) {
    json::Object payload{{"symbol", symbol}};
    if (refresh) payload["refresh"] = true;
    return payload;
  }

  Outcome history(const json::Object& payload, std::chrono::milliseconds timeout = 2s) {
    MarketHistory client(*records, io, session, clock, settings, timeout);
    return answer([&](Completion done) { client.history(payload, std::move(done)); });
  }
  Outcome history(std::string_view symbol, bool refresh = false,
                  std::chrono::milliseconds timeout = 2s) {
    return history(payload(symbol, refresh), timeout);
  }

  static json::Object envelopeOf(const Outcome& outcome) {
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().errorDescription);
    if (!outcome || !outcome->is_object()) return {};
    return outcome->get_object();
  }

  static void expectFlags(const json::Object& answer, bool cached, bool offline) {
    ASSERT_TRUE(answer.contains("cached") && answer.contains("offline"));
    EXPECT_EQ(answer.at("cached"), json::Value(cached));
    EXPECT_EQ(answer.at("offline"), json::Value(offline));
    EXPECT_EQ(answer.at("source"), json::Value("Yahoo Finance"));
  }

  std::string staleRecord() const { return recordText(object(kChart), isoTime(clock.now() - 25h)); }

  HttpsTestServer primary;
  HttpsTestServer secondary;
  SerialQueue io{"test.storage"};
  CurlSession session{settings};
};

TEST_F(MarketHistoryTest, AsksForTheWholeDailyHistoryAndStoresIt) {
  struct Case {
    const char* symbol;
    const char* path;
  };
  const Case cases[] = {{"^TA125.TA", "/v8/finance/chart/%5ETA125.TA"},
                        {"ILS=X", "/v8/finance/chart/ILS=X"},
                        {"SPY", "/v8/finance/chart/SPY"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    primary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
    clock.advance(1h);
    const auto answer = envelopeOf(history(c.symbol));

    const auto seen = primary.requests();
    ASSERT_FALSE(seen.empty());
    const auto& request = seen.back();
    EXPECT_EQ(request.method, "GET");
    const std::string prefix = std::string(c.path) + "?interval=1d&period1=473385600&period2=";
    ASSERT_TRUE(request.target.starts_with(prefix)) << request.target;
    const auto rest = request.target.substr(prefix.size());
    const auto amp = rest.find('&');
    ASSERT_NE(amp, std::string::npos);
    EXPECT_EQ(rest.substr(amp), "&events=div,splits");
    // Up to the clock's time, which is also the record's fetch time.
    EXPECT_EQ(
        std::stoll(rest.substr(0, amp)),
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count());
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/5.0 Zivra/" + std::string(version()));

    expectFlags(answer, false, false);
    EXPECT_EQ(answer.size(), 5u);
    EXPECT_EQ(answer.at("data"), json::Value(object(kChart)));
    EXPECT_EQ(answer.at("fetchedAt"), json::Value(isoTime(clock.now())));
    const auto file = cacheFile(c.symbol);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, recordText(object(kChart), answer.at("fetchedAt").get_string()));
  }
  EXPECT_EQ(secondary.requestCount(), 0u);
}

// Through the real session and storage queue, fetched or from the record, the page is
// answered in one task of the main queue, when the test runs it and not before.
TEST_F(MarketHistoryTest, TheAnswerWaitsForItsTaskOfTheMainQueue) {
  primary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  MarketHistory client(*records, io, session, clock, settings);
  ManualMainQueue queue;
  calls.onAnswer([&queue](const std::string& id) {
    EXPECT_TRUE(queue.running()) << id << " was answered outside a task of the main queue";
  });
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "from the record" : "fetched");
    const std::string id = cached ? "record" : "fetched";
    calls.call(id, [&](Completion done) { client.history(payload("SPY"), std::move(done)); });
    ASSERT_TRUE(queue.waitForTask());
    EXPECT_FALSE(calls.answered(id));
    EXPECT_EQ(queue.drain(), 1u);
    ASSERT_TRUE(calls.answered(id));
    expectFlags(envelopeOf(calls.answer(id)), cached, false);
  }
  EXPECT_EQ(primary.requestCount(), 1u);
  calls.onAnswer(nullptr);
}

TEST_F(MarketHistoryTest, OnlyAListedSymbolIsLookedUp) {
  // A seed under the name a path-like symbol maps to, which would answer were it looked up.
  writeSeed("../../etc/passwd", recordText(object(kChart), "2026-01-01T00:00:00Z"));
  struct Case {
    const char* name;
    json::Object payload;
  };
  const Case cases[] = {
      {"no symbol", {}},
      {"a numeric symbol", {{"symbol", 12}}},
      {"the wrong letter case", {{"symbol", "spy"}}},
      {"an unlisted symbol", {{"symbol", "AAPL"}}},
      {"a path", {{"symbol", "../../etc/passwd"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = history(c.payload);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), Failure("סמל השוק אינו נתמך."));
  }
  EXPECT_EQ(primary.requestCount() + secondary.requestCount(), 0u);
}

// Answers as the chart service sends them, from the tests' generator: a Tel Aviv series in
// agorot with a live last bar sent twice and no adjusted close, a fund with its dividends. Each
// is taken and stored as it came; the service's refusal (result null and its error) is not.
TEST_F(MarketHistoryTest, TheServicesRealShapesAreStoredAsTheyCame) {
  struct Case {
    const char* symbol;
    const char* spec;
  };
  const Case cases[] = {
      {"^TA125.TA",
       R"({"chart":"^TA125.TA","opts":{"fromYear":2020,"currency":"ILA","adjclose":false,"duplicateLast":true}})"},
      {"SPY", R"({"chart":"SPY","opts":{"fromYear":2020,"firstTradeDate":null}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    const auto document = generatedDocument(c.spec, isoTime(clock.now()));
    ASSERT_FALSE(document.empty());
    primary.otherwise(
        [document](const httplib::Request&, httplib::Response& res) { chart(res, document); });
    const auto answer = envelopeOf(history(c.symbol, true));
    expectFlags(answer, false, false);
    EXPECT_EQ(answer.at("data"), json::Value(object(document)));
    EXPECT_EQ(cacheFile(c.symbol), recordText(object(document), isoTime(clock.now())));
  }
  const auto refused = generatedDocument(R"({"refused":true})", isoTime(clock.now()));
  primary.otherwise([refused](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    chart(res, refused);
  });
  secondary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  const auto fallback = secondary.requestCount();
  EXPECT_EQ(envelopeOf(history("SPY", true)).at("data"), json::Value(object(kChart)));
  EXPECT_EQ(secondary.requestCount(), fallback + 1);
}

TEST_F(MarketHistoryTest, EveryFailedPrimaryAttemptLeadsToTheSecondary) {
  HttpsTestServer elsewhere;
  elsewhere.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  struct Case {
    const char* name;
    HttpsTestServer::Handler primary;
  };
  const Case cases[] = {
      {"503", [](auto&, auto& res) { res.status = 503; }},
      {"unknown symbol",
       [](auto&, auto& res) {
         res.status = 404;
         chart(res, kUnknownSymbol);
       }},
      {"429 with text",
       [](auto&, auto& res) {
         res.status = 429;
         res.set_content("Too Many Requests", "text/plain");
       }},
      {"result null", [](auto&, auto& res) { chart(res, R"({"chart":{"result":null}})"); }},
      {"result empty", [](auto&, auto& res) { chart(res, R"({"chart":{"result":[]}})"); }},
      {"result holds a non-object",
       [](auto&, auto& res) { chart(res, R"({"chart":{"result":[{},1]}})"); }},
      {"chart not an object", [](auto&, auto& res) { chart(res, R"({"chart":[]})"); }},
      {"top level an array", [](auto&, auto& res) { chart(res, "[1]"); }},
      {"not JSON", [](auto&, auto& res) { chart(res, "<html>"); }},
      {"two byte-order marks",
       [](auto&, auto& res) { chart(res, std::string(kByteOrderMark) + kByteOrderMark + kChart); }},
      {"empty body", [](auto&, auto& res) { chart(res, ""); }},
      {"redirect to another host",
       [&elsewhere](auto&, auto& res) {
         HttpsTestServer::redirect(res, "https://" + elsewhere.localhostHost() + "/x");
       }},
      {"redirect to plain http",
       [this](auto&, auto& res) {
         HttpsTestServer::redirect(res, "http://" + primary.host() + "/x");
       }},
  };
  secondary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    primary.otherwise(c.primary);
    const auto asked = primary.requestCount();
    const auto fallback = secondary.requestCount();
    const auto answer = envelopeOf(history("SPY", true));
    expectFlags(answer, false, false);
    EXPECT_EQ(primary.requestCount(), asked + 1);
    EXPECT_EQ(secondary.requestCount(), fallback + 1);
  }
  EXPECT_EQ(elsewhere.connections(), 0u);
}

TEST_F(MarketHistoryTest, AChartLedByAByteOrderMarkIsTheSameDocument) {
  primary.otherwise([](const httplib::Request&, httplib::Response& res) {
    chart(res, std::string(kByteOrderMark) + kChart);
  });
  const auto answer = envelopeOf(history("SPY"));
  expectFlags(answer, false, false);
  EXPECT_EQ(answer.at("data"), json::Value(object(kChart)));
  EXPECT_EQ(cacheFile("SPY"), recordText(object(kChart), answer.at("fetchedAt").get_string()));
  EXPECT_EQ(secondary.requestCount(), 0u);
}

TEST_F(MarketHistoryTest, BoundsTheChartBodyWhileReceiving) {
  auto exact = std::make_shared<const std::string>(paddedChart(kMaxChartBytes));
  auto over = std::make_shared<const std::string>(paddedChart(kMaxChartBytes + 1));
  secondary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });

  primary.otherwise(
      [over](const httplib::Request&, httplib::Response& res) { chunked(res, over); });
  auto answer = envelopeOf(history("SPY"));
  EXPECT_EQ(answer.at("data"), json::Value(object(kChart)));
  EXPECT_EQ(secondary.requestCount(), 1u);

  primary.otherwise(
      [exact](const httplib::Request&, httplib::Response& res) { chunked(res, exact); });
  answer = envelopeOf(history("SPY", true));
  EXPECT_EQ(answer.at("data"), json::Value(*json::parse(*exact)));
  EXPECT_EQ(secondary.requestCount(), 1u);
}

TEST_F(MarketHistoryTest, APrimaryThatStallsAfterItsHeadersTimesOut) {
  primary.otherwise([this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [this](std::size_t, httplib::DataSink&) {
                                       primary.waitForStop(5min);
                                       return false;
                                     });
  });
  secondary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  const auto answer = envelopeOf(history("SPY", false, 500ms));
  expectFlags(answer, false, false);
  EXPECT_EQ(secondary.requestCount(), 1u);
}

TEST_F(MarketHistoryTest, TheRealTimeOutIsTwelveSecondsOfSilence) {
  primary.otherwise(
      [this](const httplib::Request&, httplib::Response&) { primary.waitForStop(5min); });
  secondary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  MarketHistory client(*records, io, session, clock, settings);
  const auto start = std::chrono::steady_clock::now();
  const auto outcome =
      answer([&](Completion done) { client.history(payload("SPY"), std::move(done)); });
  const auto waited = std::chrono::steady_clock::now() - start;
  expectFlags(envelopeOf(outcome), false, false);
  EXPECT_GE(waited, 12s);
  // The fallback on loopback takes a fraction of a second: a longer wait is a longer limit.
  EXPECT_LT(waited, 13s);
  EXPECT_EQ(secondary.requestCount(), 1u);
}

TEST_F(MarketHistoryTest, BothHostsDownAnswersTheStoredRecordOrTheMessage) {
  settings.chartPrimaryHost = deadHost();
  settings.chartSecondaryHost = deadHost();

  auto outcome = history("SPY");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Failure(chartMessages::unavailable));
  EXPECT_FALSE(cacheFile("SPY"));

  const auto stored = staleRecord();
  writeCache("SPY", stored);
  const auto answer = envelopeOf(history("SPY"));
  expectFlags(answer, true, true);
  EXPECT_EQ(answer.at("data"), json::Value(object(kChart)));
  EXPECT_EQ(cacheFile("SPY"), stored);
}

TEST_F(MarketHistoryTest, AnAddressThatCannotBeBuiltFailsItsAttempt) {
  secondary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  for (const char* host : {"bad host", "", "a/b", "user@a"}) {
    SCOPED_TRACE(host);
    settings.chartPrimaryHost = host;
    settings.chartSecondaryHost = host;
    const auto outcome = history("SPY");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), Failure(chartMessages::badAddress));

    settings.chartSecondaryHost = secondary.host();
    expectFlags(envelopeOf(history("SPY")), false, false);
    std::filesystem::remove(records->folder() / "SPY.json");
  }
  EXPECT_EQ(secondary.requestCount(), 4u);
}

TEST_F(MarketHistoryTest, AFreshRecordAnswersWithoutTheNetworkUnlessRefreshed) {
  primary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  expectFlags(envelopeOf(history("SPY")), false, false);
  ASSERT_EQ(primary.requestCount(), 1u);

  // The record just fetched serves until the day since its fetch is over.
  clock.advance(86'399s);
  const auto second = envelopeOf(history("SPY"));
  expectFlags(second, true, false);
  EXPECT_EQ(primary.requestCount(), 1u);
  clock.advance(1s);
  expectFlags(envelopeOf(history("SPY")), false, false);
  EXPECT_EQ(primary.requestCount(), 2u);

  expectFlags(envelopeOf(history("SPY", true)), false, false);
  EXPECT_EQ(primary.requestCount(), 3u);

  // Refreshing a fresh record while both hosts are down gives that record, offline.
  settings.chartPrimaryHost = deadHost();
  settings.chartSecondaryHost = deadHost();
  expectFlags(envelopeOf(history("SPY", true)), true, true);

  // Fetched, cached and offline, each answer carried the record's own text.
  EXPECT_EQ(calls.withText(), 5);
}

TEST_F(MarketHistoryTest, OnlyAUsableFetchTimeWithinADayIsFresh) {
  primary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  const auto fetched = startOfTheTests();
  const auto written = isoTime(fetched);
  struct Case {
    const char* name;
    std::string fetchedAt;
    std::chrono::system_clock::time_point now;
    bool fresh;
  };
  const Case cases[] = {
      {"at the fetch", written, fetched, true},
      {"an hour old", written, fetched + 1h, true},
      {"with a fraction and an offset", withFraction(written), fetched + 1h, true},
      {"a second before a day", written, fetched + 86'399s, true},
      {"exactly a day", written, fetched + 86'400s, false},
      {"25 hours old", written, fetched + 25h, false},
      {"years old", written, fetched + 3 * 365 * 24h, false},
      {"fetched an hour in the future", written, fetched - 1h, false},
      {"fetched a moment in the future", written, fetched - 1ms, false},
      {"fetched at the far past end of the clock", "1700-01-01T00:00:00Z", fetched, false},
      {"fetched at the far future end of the clock", "2999-01-01T00:00:00.5+00:00", fetched, false},
      {"no time zone", "2026-10-20T06:24:37", fetched, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.set(c.now);
    writeCache("SPY", recordText(object(R"({"old":true})"), c.fetchedAt));
    const auto asked = primary.requestCount();
    const auto answer = envelopeOf(history("SPY"));
    EXPECT_EQ(primary.requestCount(), asked + (c.fresh ? 0 : 1));
    expectFlags(answer, c.fresh, false);
  }
}

TEST_F(MarketHistoryTest, ASeedFileServesUntilTheFirstFetch) {
  const auto seed = recordText(object(R"({"seed":1})"), "2020-01-01T00:00:00Z");
  writeSeed("^TA125.TA", seed);

  const auto live = settings;
  settings.chartPrimaryHost = deadHost();
  settings.chartSecondaryHost = deadHost();
  auto answer = envelopeOf(history("^TA125.TA"));
  expectFlags(answer, true, true);
  EXPECT_EQ(answer.at("data"), json::Value(object(R"({"seed":1})")));
  EXPECT_FALSE(cacheFile("^TA125.TA"));

  settings = live;
  primary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  answer = envelopeOf(history("^TA125.TA"));
  expectFlags(answer, false, false);
  EXPECT_TRUE(std::filesystem::exists(records->folder() / "_TA125_TA.json"));
}

TEST_F(MarketHistoryTest, AnUnwritableCacheStillAnswersEveryTime) {
  primary.otherwise([](const httplib::Request&, httplib::Response& res) { chart(res); });
  // A file where the cache folder should be: no write can succeed, whatever the privileges.
  std::filesystem::remove_all(records->folder());
  ASSERT_TRUE(files::replace(records->folder(), "not a folder"));
  for (int i = 0; i < 2; ++i) expectFlags(envelopeOf(history("SPY")), false, false);
  EXPECT_EQ(primary.requestCount(), 2u);
}

TEST_F(MarketHistoryTest, AStoredRecordKeepsItsOwnMembersButNotTheEnvelopes) {
  writeCache("SPY", recordText(object(R"({"a":1})"), isoTime(clock.now()),
                               R"("note":"kept","source":"elsewhere","cached":false)"));
  const auto answer = envelopeOf(history("SPY"));
  expectFlags(answer, true, false);
  EXPECT_EQ(answer.at("note"), json::Value("kept"));
  EXPECT_EQ(answer.size(), 6u);
  EXPECT_EQ(calls.withText(), 1);
}

// A cached record that names __proto__, plainly or with escapes, still goes the quick road
// of its own text, and the page gets that member as data, not as the envelope's prototype.
TEST_F(MarketHistoryTest, ARecordThatNamesProtoReachesThePageWithTheMemberAsData) {
  const std::vector<std::string> extras = {R"("__proto__":{"a":1})", R"("name":"caf\u00e9")",
                                           R"("\u005f_proto__":[1])"};
  std::vector<std::string> lines;
  std::vector<json::Object> answers;
  for (const auto& extra : extras) {
    SCOPED_TRACE(extra);
    writeCache("SPY", recordText(object(R"({"a":1})"), isoTime(clock.now()), extra));
    const auto before = calls.withText();
    answers.push_back(envelopeOf(history("SPY")));
    expectFlags(answers.back(), true, false);
    EXPECT_EQ(answers.back().at("data"), json::Value(object(R"({"a":1})")));
    ASSERT_EQ(calls.withText(), before + 1) << "answered as the record's own text";
    lines.push_back(replyCallWithText("1", calls.lastText()));
  }
  const auto received = evaluateRepliesInNode(lines);
  ASSERT_EQ(received.size(), extras.size());
  for (std::size_t i = 0; i < extras.size(); ++i) {
    SCOPED_TRACE(extras[i]);
    EXPECT_EQ(received[i].at(2), json::Value(answers[i]));
  }
  EXPECT_EQ(received[0].at(2).at("__proto__"), json::Value(object(R"({"a":1})")));
  EXPECT_EQ(received[2].at(2).at("__proto__"), json::Value(json::Array{1}));
}

}  // namespace
}  // namespace zivra::testing
