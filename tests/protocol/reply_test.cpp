#include "protocol/reply.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/failure.hpp"
#include "support/reply_engine.hpp"

namespace zivra {
namespace {

using testing::evaluateRepliesInNode;

TEST(Reply, BuildsTheResolveCallAroundTheCompactArray) {
  EXPECT_EQ(replyCall("1", json::Value(json::Object{{"ok", true}})),
            R"(window.__zivraResolve(...["1",true,{"ok":true}]);)");
  EXPECT_EQ(replyCall("12", std::unexpected(Failure("הפעולה אינה נתמכת."))),
            R"(window.__zivraResolve(...["12",false,"הפעולה אינה נתמכת."]);)");
  // A value already written is carried as it stands; the id is still written, and repaired.
  EXPECT_EQ(replyCallWithText("3", R"({"a": [1, 2]})"),
            R"(window.__zivraResolve(...["3",true,{"a": [1, 2]}]);)");
  EXPECT_EQ(replyCallWithText("\xff", "1"), "window.__zivraResolve(...[\"\xef\xbf\xbd\",true,1]);");
}

TEST(Reply, EveryValueArrivesUnchangedInTheScriptEngine) {
  struct Case {
    const char* name;
    std::string id;
    Outcome outcome;
  } cases[] = {
      {"quotes and backslashes", "1", json::Value(R"(say "hi" \ \" \\n '' `${x}`)")},
      {"line separators", "2",
       json::Value("a\xe2\x80\xa8"
                   "b\xe2\x80\xa9"
                   "c\n\r\t")},
      {"Hebrew", "3", json::Value("חיסכון לטווח ארוך: ₪1,234.50 – \"תכנית\"")},
      {"control characters", "4", json::Value(std::string("\x01\x1f\x7f</script>", 12))},
      {"emoji", "5", json::Value("\xf0\x9f\x98\x80")},
      {"nested object", "6",
       json::parse(R"({"z":[1,2.5,{"y":null}],"a":{"שם":"ערך"},"n":-0.001})").value()},
      {"false still succeeds", "7", json::Value(false)},
      {"zero", "8", json::Value(0)},
      {"null", "9", json::Value(nullptr)},
      {"empty text", "10", json::Value("")},
      {"a failure's sentence", "11", std::unexpected(Failure("המידע לשמירה גדול מדי."))},
      {"an empty failure text", "12", std::unexpected(Failure(""))},
      {"a platform error", "13",
       std::unexpected(Error::platform("Could not open “state.json”: Permission denied."))},
      {"an id with quotes", "\"';\\", json::Value(1)},
      // An object literal would take these for prototypes and drop them.
      {"a member named __proto__", "14",
       json::parse(R"({"__proto__":{"x":1},"a":[{"__proto__":null}]})").value()},
      {"__proto__ only as text", "15", json::Value(R"(the "__proto__" member)")},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    auto line = replyCall(c.id, c.outcome);
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(line->find('\n'), std::string::npos) << c.name;
    lines.push_back(*line);
  }
  const auto received = evaluateRepliesInNode(lines);
  ASSERT_EQ(received.size(), std::size(cases));
  for (std::size_t i = 0; i < received.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto& call = received[i].as_array();
    ASSERT_EQ(call.size(), 3u);
    EXPECT_EQ(call[0], json::Value(c.id));
    EXPECT_EQ(call[1], json::Value(c.outcome.has_value()));
    const json::Value expected = c.outcome ? *c.outcome : json::Value(errorText(c.outcome.error()));
    EXPECT_EQ(call[2], expected);
  }
}

// A value carried as text (a cached record) keeps the rule of every other reply: the page
// gets what the JSON says, a member named __proto__ as a member, however it is spelled.
TEST(Reply, TextCarriedAsItStandsArrivesAsItsJson) {
  const std::vector<std::string> texts = {
      R"({"data":{"a":[1,2.5],"t":"x"},"fetchedAt":"2026-10-20T06:24:37Z"})",
      R"({"data":{"__proto__":{"x":1}},"n":1})",
      R"([{"__proto__":null},{"__proto__":[1]}])",
      // Spelled with escapes, a script still reads the name.
      R"({"\u005f_proto__":{"x":1},"b":"caf\u00e9"})",
      // Twice in one object literal is an error of the whole script; JSON keeps the last.
      R"({"__proto__":1,"__proto__":2})",
      R"({"t":"the \"__proto__\" member \u2028"})",
  };
  std::vector<std::string> lines;
  for (const auto& text : texts) lines.push_back(replyCallWithText("7", text));
  const auto received = evaluateRepliesInNode(lines);
  ASSERT_EQ(received.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(received[i], json::Value(json::Array{"7", true, *json::parse(texts[i])}));
  }
  // An ordinary record is carried as it stands, not read twice on the page.
  EXPECT_EQ(lines[0], "window.__zivraResolve(...[\"7\",true," + texts[0] + "]);");
}

// A saved state near its bound and a history answer are handed to the page's JSON reader,
// given as a value or as text, and arrive as they were.
TEST(Reply, ALargeValueGoesThroughTheJsonReaderAndArrivesUnchanged) {
  json::Array plans;
  for (int i = 0; i < 4000; ++i) {
    plans.push_back(
        json::Object{{"שם", "תוכנית \"" + std::to_string(i) + "\" \\ \xe2\x80\xa8</script>"},
                     {"n", i * 0.25 - 3.125}});
  }
  const json::Value value(
      json::Object{{"scenarios", plans}, {"__proto__", json::Object{{"x", 1}}}});
  const auto text = json::writeCompact(value);
  ASSERT_TRUE(text);
  ASSERT_GT(text->size(), 64u * 1024);
  const auto asValue = replyCall("1", value);
  ASSERT_TRUE(asValue);
  const std::vector<std::string> lines = {*asValue, replyCallWithText("2", *text)};
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with(R"(window.__zivraResolve(...JSON.parse("[\")"))
        << line.substr(0, 60);
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  const auto received = evaluateRepliesInNode(lines);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], json::Value(json::Array{"1", true, value}));
  EXPECT_EQ(received[1], json::Value(json::Array{"2", true, value}));
}

TEST(Reply, EveryCallIsAnsweredEvenWithoutAJsonForm) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::string id;
    Outcome outcome;
    json::Array expected;  // as the page receives it
  };
  const std::vector<Case> cases = {
      {"text not UTF-8 is repaired",
       "1",
       json::Value(json::Object{{"name", "a\xff"}}),
       {"1", true, json::Object{{"name", "a\uFFFD"}}}},
      {"a key not UTF-8 is repaired",
       "2",
       json::Value(json::Object{{"\xc3", 1}}),
       {"2", true, json::Object{{"\uFFFD", 1}}}},
      {"a failure's text is repaired",
       "3",
       std::unexpected(Failure("\xc3")),
       {"3", false, "\uFFFD"}},
      {"an id not UTF-8 is repaired", "4\xff", json::Value(true), {"4\uFFFD", true, true}},
      {"a number that is not finite fails the call",
       "5",
       json::Value(json::Array{1, infinity}),
       {"5", false, "הפעולה נכשלה"}},
      {"NaN fails the call",
       "6",
       json::Value(std::numeric_limits<double>::quiet_NaN()),
       {"6", false, "הפעולה נכשלה"}},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = replyCall(c.id, c.outcome);
    ASSERT_TRUE(line);
    lines.push_back(*line);
  }
  const json::Array received = evaluateRepliesInNode(lines);
  ASSERT_EQ(received.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(received[i], json::Value(cases[i].expected));
  }
}

}  // namespace
}  // namespace zivra
