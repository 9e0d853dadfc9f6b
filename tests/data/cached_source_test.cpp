/*
 * Runs a cached source against real cache files, a settable clock and a session that answers at
 * once. A fetch looks at the stored record first, then asks the hosts in order, and falls back to
 * the stored record when they fail; the tests choose what each of these offers and count the
 * requests made. The record folder and the session outlive a single fetch, so the tests that fetch
 * repeatedly clear the stored record and compare request counts with that in mind. One test
 * replaces the main queue with a hand-driven one to pin down when the page is answered.
 */
#include "data/cached_source.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "base/version.hpp"
#include "data/envelope.hpp"
#include "data_fixture.hpp"
#include "support/manual_main_queue.hpp"

namespace zivra::testing {
namespace {

// A session that answers each host as the test says, at once, and keeps what it was asked.
class FakeSession final : public net::Session {
 public:
  // A document is a 200 response with a small JSON body; a failure is a platform error, as when no
  // connection could be made.
  enum class Answer { document, failure };

  // Calls done before returning, on the calling thread, so a source may already be asking its next
  // host while this call is still on the stack.
  void start(net::Request request, MoveOnlyFunction<void(net::Fetched)> done) override {
    Answer answer;
    {
      // The lock covers only the bookkeeping and is released before done runs. done may lead to
      // another start on this session, and locking the same std::mutex twice on one thread is
      // undefined behaviour.
      std::lock_guard lock(mutex_);
      // The URL has to be examined before the request is moved into seen_ on the next line.
      answer = request.url.starts_with("https://second.test/") ? second : first;
      seen_.push_back(std::move(request));
    }
    if (answer == Answer::document) {
      done(net::Response{200, {}, R"({"fetched":true})"});
    } else {
      done(std::unexpected(Error::platform("no route to host")));
    }
  }

  // Returns a copy made under the lock, so a caller can walk through it while later requests are
  // added.
  std::vector<net::Request> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  Answer first = Answer::document;
  Answer second = Answer::document;

 private:
  mutable std::mutex mutex_;
  std::vector<net::Request> seen_;
};

class CachedSourceTest : public DataFixture {
 protected:
  // A source of two hosts whose documents are any JSON object, and whose stored records
  // serve unless marked "spoiled".
  SourceDescription description(std::string firstHost = "first.test") const {
    return SourceDescription{
        .hosts = {std::move(firstHost), "second.test"},
        .request = [](std::string_view name, std::string_view host,
                      std::chrono::system_clock::time_point) -> std::optional<net::Request> {
          // A slash in the host makes the request impossible to build. Passing "bad/host" is how a
          // test gets a host that fails without the session being asked.
          if (host.find('/') != std::string_view::npos) return std::nullopt;
          net::Request request;
          request.url = "https://" + std::string(host) + "/" + std::string(name);
          request.headers = {{"Accept", "application/json"}};
          return request;
        },
        .badAddress = "no address",
        .document = [](const net::Fetched& fetched) -> Result<json::Object> {
          // Every fetch error turns into this one text, so a test that sees "unavailable" knows
          // the answer came from here and not from the session's own message.
          if (!fetched) return std::unexpected(Failure("unavailable"));
          return object(fetched->body);
        },
        .serves = [](const json::Object& record) { return !record.contains("spoiled"); },
        .answer =
            [](Completion& done, CacheRecord record, bool cached, bool offline) {
              // Passes both flags straight into the envelope, which lets a test read from the
              // page's answer which way the pipeline went.
              done(json::Value(envelope(std::move(record.fields), cached, offline, "test")));
            },
        .timeout = 7s,
        .maxBodyBytes = 1234,
    };
  }

  Outcome fetch(bool refresh, std::string firstHost = "first.test") {
    // A new source for every fetch, so nothing carries over inside the source. What one call
    // leaves for the next is the stored record and the session's list of requests.
    CachedSource source(*records, io, session, clock, description(std::move(firstHost)));
    return answer([&](Completion done) { source.fetch("series", refresh, std::move(done)); });
  }

  SerialQueue io{"test.storage"};
  FakeSession session;
};

// Every road through the pipeline: which record was found, whether the page asked to refresh,
// how the hosts answer; how many requests went out and what the page got.
TEST_F(CachedSourceTest, AnswersFromTheRecordTheHostsOrTheOfflineRecord) {
  using Answer = FakeSession::Answer;
  const auto now = startOfTheTests();
  const auto at = [](std::chrono::system_clock::time_point time) { return isoTime(time); };
  struct Case {
    const char* name;
    // Compared with the file afterwards as well: unless the case stores a new document, the file
    // must still equal this text, or still be absent.
    std::optional<std::string> record;  // the cache file, if any
    bool refresh;
    Answer first;
    Answer second;
    std::size_t requests;
    std::optional<std::pair<bool, bool>> flags;  // cached, offline; none: a failure
    const char* failure = "";
    bool stored = false;  // the fetched document replaced the record
  };
  // The 23-hour and 25-hour records lie on either side of the age limit: the first is served with
  // no request, the second sends the source to the hosts.
  const std::string fresh = recordText(object(R"({"old":1})"), at(now - 23h));
  const std::string stale = recordText(object(R"({"old":1})"), at(now - 25h));
  // A fetch time ahead of the clock does not count as fresh, so the hosts are asked. Otherwise a
  // clock once set wrong could keep a record in use for a long time.
  const std::string future = recordText(object(R"({"old":1})"), at(now + 1h));
  // An unreadable time rules out freshness only. The record still serves as the offline answer
  // when both hosts are down.
  const std::string unreadable = recordText(object(R"({"old":1})"), "yesterday");
  // Only an hour old, so age cannot be what rules it out: the mark alone stops it from serving,
  // even offline.
  const std::string spoiled = recordText(object(R"({"old":1})"), at(now - 1h), R"("spoiled":1)");
  // For example, "stale, first host down" asks first.test, which fails, then second.test, which
  // answers. That makes two requests, an answer neither cached nor offline, and a record replaced
  // with the current time. With both hosts down it is again two requests, but the old record is
  // served with both flags set and its file stays as it was.
  const Case cases[] = {
      {"fresh", fresh, false, Answer::document, Answer::document, 0, {{true, false}}},
      {"fresh, refreshed",
       fresh,
       true,
       Answer::document,
       Answer::document,
       1,
       {{false, false}},
       "",
       true},
      {"fresh, refreshed, hosts down",
       fresh,
       true,
       Answer::failure,
       Answer::failure,
       2,
       {{true, true}}},
      {"stale", stale, false, Answer::document, Answer::document, 1, {{false, false}}, "", true},
      {"stale, first host down",
       stale,
       false,
       Answer::failure,
       Answer::document,
       2,
       {{false, false}},
       "",
       true},
      {"stale, hosts down", stale, false, Answer::failure, Answer::failure, 2, {{true, true}}},
      {"fetched in the future",
       future,
       false,
       Answer::document,
       Answer::document,
       1,
       {{false, false}},
       "",
       true},
      {"no usable fetch time, hosts down",
       unreadable,
       false,
       Answer::failure,
       Answer::failure,
       2,
       {{true, true}}},
      {"a record that may not serve, hosts down", spoiled, false, Answer::failure, Answer::failure,
       2, std::nullopt, "unavailable"},
      {"none",
       std::nullopt,
       false,
       Answer::document,
       Answer::document,
       1,
       {{false, false}},
       "",
       true},
      {"none, hosts down", std::nullopt, false, Answer::failure, Answer::failure, 2, std::nullopt,
       "unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.set(now);
    // An earlier case may have left or stored a record, which would answer this one. A case
    // without a record relies on the file being gone.
    std::filesystem::remove(records->folder() / CacheRecords::filename("series"));
    if (c.record) writeCache("series", *c.record);
    session.first = c.first;
    session.second = c.second;
    // The session keeps its requests across cases, so only the growth since this point is
    // compared.
    const auto asked = session.seen().size();

    const auto outcome = fetch(c.refresh);

    EXPECT_EQ(session.seen().size(), asked + c.requests);
    if (!c.flags) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().errorDescription, c.failure);
      continue;
    }
    ASSERT_TRUE(outcome) << outcome.error().errorDescription;
    const auto& answer = outcome->get_object();
    EXPECT_EQ(answer.at("cached"), json::Value(c.flags->first));
    EXPECT_EQ(answer.at("offline"), json::Value(c.flags->second));
    // The fetched document has the "fetched" member and the stored ones have "old", so this checks
    // that the data matches the flag and not just the flag itself.
    EXPECT_EQ(answer.at("data").get_object().contains("fetched"), !c.flags->first);
    const auto file = cacheFile("series");
    if (c.stored) {
      ASSERT_TRUE(file);
      // The new record carries the clock's time, so it counts as fresh from this moment.
      EXPECT_EQ(*file, recordText(object(R"({"fetched":true})"), at(now)));
    } else {
      EXPECT_EQ(file, c.record);
    }
  }
}

// Whichever road the call takes (the record alone, a host, the offline record, the failure),
// the storage queue and the session end it with one task of the main queue, and the page is
// answered in that task, not before the test runs it.
TEST_F(CachedSourceTest, EveryRoadEndsInOneTaskOfTheMainQueue) {
  using Answer = FakeSession::Answer;
  const auto now = startOfTheTests();
  const std::string fresh = recordText(object(R"({"old":1})"), isoTime(now - 1h));
  const std::string stale = recordText(object(R"({"old":1})"), isoTime(now - 25h));
  const struct Case {
    const char* name;
    std::optional<std::string> record;
    Answer hosts;
    bool ok;
  } cases[] = {
      {"the fresh record", fresh, Answer::failure, true},
      {"fetched", stale, Answer::document, true},
      {"the offline record", stale, Answer::failure, true},
      {"unavailable", std::nullopt, Answer::failure, false},
  };
  ManualMainQueue queue;
  // Runs at the moment of each answer, so an answer given directly from the storage queue or the
  // session is caught even if it arrives in time.
  calls.onAnswer([&queue](const std::string& id) {
    EXPECT_TRUE(queue.running()) << id << " was answered outside a task of the main queue";
  });
  CachedSource source(*records, io, session, clock, description());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(records->folder() / CacheRecords::filename("series"));
    if (c.record) writeCache("series", *c.record);
    session.first = session.second = c.hosts;
    calls.call(c.name, [&](Completion done) { source.fetch("series", false, std::move(done)); });
    // Waits until a task has been queued, without running it. The answer must still be missing on
    // the next line and appear only once the queue is drained.
    ASSERT_TRUE(queue.waitForTask());
    EXPECT_FALSE(calls.answered(c.name));
    // Exactly one task: a road that hopped through the main queue more than once would give a
    // higher count.
    EXPECT_EQ(queue.drain(), 1u);
    ASSERT_TRUE(calls.answered(c.name));
    EXPECT_EQ(calls.answer(c.name).has_value(), c.ok);
  }
  // The callback refers to the local queue, which ends with this test while calls belongs to the
  // fixture, so it is taken off first.
  calls.onAnswer(nullptr);
}

TEST_F(CachedSourceTest, EveryRequestCarriesTheVersionTheTimeOutAndTheBound) {
  // With the first host failing, a single fetch asks both, so both requests can be compared.
  session.first = FakeSession::Answer::failure;
  ASSERT_TRUE(fetch(false));
  const auto seen = session.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].url, "https://first.test/series");
  EXPECT_EQ(seen[1].url, "https://second.test/series");
  for (const auto& request : seen) {
    // The description supplies only the Accept header; the source adds the User-Agent with the
    // program's version.
    const net::Headers expected{{"User-Agent", "Mozilla/5.0 Zivra/" + std::string(version())},
                                {"Accept", "application/json"}};
    EXPECT_EQ(request.headers, expected);
    // The time-out and the size bound are the values set in description(), which its request
    // function does not fill in itself.
    EXPECT_EQ(request.timeout, 7s);
    EXPECT_EQ(request.maxBodyBytes, 1234u);
  }
}

TEST_F(CachedSourceTest, AHostWhoseRequestCannotBeBuiltIsAFailedAttempt) {
  // The second host is still asked; with it down too, its failure is the answer.
  EXPECT_TRUE(fetch(false, "bad/host"));
  // The only request went to the second host; the first never reached the session.
  EXPECT_EQ(session.seen().size(), 1u);
  session.second = FakeSession::Answer::failure;
  // The fetch above stored a document that is still fresh and would answer the next call without
  // asking any host.
  std::filesystem::remove(records->folder() / CacheRecords::filename("series"));
  const auto outcome = fetch(false, "bad/host");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().errorDescription, "unavailable");
}

}  // namespace
}  // namespace zivra::testing
