#include "data/envelope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/reply.hpp"
#include "support/reply_engine.hpp"

namespace zivra {
namespace {

using testing::evaluateRepliesInNode;

TEST(HistoryEnvelopeText, IsTheRecordsOwnTextWithTheEnvelopesMembersOrNothing) {
  const std::string added = R"("cached":true,"offline":false,"source":"Yahoo Finance"})";
  struct Case {
    const char* name;
    std::string record;
    std::string expected;
  } cases[] = {
      {"a stored record", R"({"data":{"a":[1,2.5]},"fetchedAt":"2026-10-20T06:24:37Z"})",
       R"({"data":{"a":[1,2.5]},"fetchedAt":"2026-10-20T06:24:37Z",)" + added},
      {"white space after the object", "{\"data\":{}}\n \t\r", R"({"data":{},)" + added},
      {"no text", "", ""},
      {"an empty object", "{ \n}", ""},
      {"an array", "[1]", ""},
      // The reply, not the envelope, hands these to the page's JSON reader.
      {"a __proto__ member", R"({"data":{"__proto__":{"a":1}}})",
       R"({"data":{"__proto__":{"a":1}},)" + added},
      {"an escape", R"({"data":{"name":"caf\u00e9"}})", R"({"data":{"name":"caf\u00e9"},)" + added},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(historyEnvelopeText(c.record, true, false), c.expected);
  }
}

// What the page's script engine makes of the record's text with the envelope's members is
// what it makes of the envelope written in full.
TEST(HistoryEnvelopeText, ReadsInTheScriptEngineAsTheWrittenEnvelope) {
  const std::vector<std::string> records = {
      R"({"data":{"chart":{"error":null,"result":[{"timestamp":[946857600,946944000],)"
      R"("indicators":{"adjclose":[{"adjclose":[100.013,1.5]}]}}]}},)"
      R"("fetchedAt":"2026-10-20T06:24:37Z"})",
      // Members of the envelope's names are replaced, as the written envelope replaces them.
      R"({"cached":false,"data":{},"fetchedAt":"x","offline":true,"source":"elsewhere"})",
      "{\n  \"data\" : { \"a\" : [ 1 , 2 ] },\n  \"fetchedAt\" : \"x\"\n}\n",
      R"({"data":{"n":[12345678901234567890,1.50,1e-400,-0.0,1E5,-1.25e-7,9007199254740993]},)"
      R"("fetchedAt":"x"})",
      "{\"data\":{\"t\":\"חיסכון \\\"₪\\\" \\\\ \xe2\x80\xa8\xe2\x80\xa9 \xf0\x9f\x98\x80\","
      "\"ok\":[true,false,null]},\"fetchedAt\":\"x\"}",
      // A repeated name keeps its last value, for the reader and for the script alike.
      R"({"data":{"a":1,"a":2},"fetchedAt":"x"})",
      // A cached document that holds the name __proto__ gives the page that member as data.
      R"({"data":{"chart":{"__proto__":{"polluted":true},"result":[]}},"fetchedAt":"x"})",
      R"({"data":{"\u005f_proto__":[1],"name":"caf\u00e9"},"fetchedAt":"x"})",
  };
  std::vector<std::string> lines;
  for (const auto& record : records) {
    SCOPED_TRACE(record);
    const auto fields = json::parse(record);
    ASSERT_TRUE(fields && fields->is_object());
    const auto text = historyEnvelopeText(record, true, true);
    ASSERT_FALSE(text.empty());
    lines.push_back(replyCallWithText("t", text));
    const auto written =
        replyCall("w", json::Value(historyEnvelope(fields->get_object(), true, true)));
    ASSERT_TRUE(written);
    lines.push_back(*written);
  }
  const auto received = evaluateRepliesInNode(lines);
  ASSERT_EQ(received.size(), 2 * records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i]);
    EXPECT_EQ(received[2 * i].as_array().at(2), received[2 * i + 1].as_array().at(2));
  }
  const auto& chart = received.at(2 * (records.size() - 2)).as_array().at(2).at("data").at("chart");
  EXPECT_EQ(chart.at("__proto__"), json::Value(json::Object{{"polluted", true}}));
}

}  // namespace
}  // namespace zivra
