#include "assistant/claude_answer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zivra {
namespace {

constexpr const char* kUnreachable = "לא ניתן להתחבר ל-Claude. יש לבדוק רשת ולנסות שוב.";
constexpr const char* kInvalid = "התקבלה תשובה לא תקינה מ-Claude.";
constexpr const char* kUnreadable = "לא ניתן לקרוא את תשובת Claude.";
constexpr const char* kModel =
    "המודל או הבקשה אינם זמינים לחשבון. יש לרענן את רשימת המודלים ולבחור מודל.";
constexpr const char* kKey =
    "המפתח נדחה או שאין לו הרשאה. יש לבדוק את המפתח וההרשאות בחשבון Claude.";
constexpr const char* kCredit =
    "החשבון אינו מאפשר כרגע שימוש ב-API. יש לבדוק את היתרה בחשבון Claude.";
constexpr const char* kRate = "הגעת למגבלת שימוש זמנית ב-Claude. אפשר לנסות שוב בהמשך.";

std::string serviceError(long status) {
  return "שירות Claude החזיר שגיאה (" + std::to_string(status) + "). אפשר לנסות שוב בהמשך.";
}

net::Fetched answer(long status, std::string body) {
  return net::Response{.status = status, .headers = {}, .body = std::move(body)};
}

// A JSON object of exactly `size` bytes.
std::string objectOfSize(std::size_t size) {
  const std::string open = R"({"p":")";
  const std::string close = R"("})";
  return open + std::string(size - open.size() - close.size(), 'x') + close;
}

const std::string kErrorBody =
    R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";

struct Case {
  const char* name;
  net::Fetched fetched;
  // The expected failure sentence; empty when the answer is accepted.
  std::string failure;
};

TEST(ClaudeAnswer, EveryOutcomeHasItsSentence) {
  const Case cases[] = {
      {"transport error", std::unexpected(Error::platform("Timeout was reached")), kUnreachable},
      {"no HTTP status", answer(0, "{}"), kInvalid},
      {"200 object", answer(200, R"({"id":"msg_1"})"), ""},
      {"204 object", answer(204, "{}"), ""},
      {"200 empty body", answer(200, ""), kUnreadable},
      {"200 array", answer(200, R"([{"id":"msg_1"}])"), kUnreadable},
      {"200 string", answer(200, R"("text")"), kUnreadable},
      {"200 not JSON", answer(200, "<html>busy</html>"), kUnreadable},
      {"200 trailing comma", answer(200, R"({"a":1,})"), kUnreadable},
      {"200 exactly the bound", answer(200, objectOfSize(5'000'000)), ""},
      {"200 one byte over", answer(200, objectOfSize(5'000'001)), kInvalid},
      {"401 one byte over", answer(401, std::string(5'000'001, 'x')), kInvalid},
      {"400", answer(400, kErrorBody), kModel},
      {"404", answer(404, kErrorBody), kModel},
      {"401", answer(401, kErrorBody), kKey},
      {"403", answer(403, kErrorBody), kKey},
      {"402", answer(402, kErrorBody), kCredit},
      {"429", answer(429, kErrorBody), kRate},
      {"500", answer(500, kErrorBody), serviceError(500)},
      {"529", answer(529, kErrorBody), serviceError(529)},
      {"413 not JSON", answer(413, "Request Entity Too Large"), serviceError(413)},
      {"405", answer(405, ""), serviceError(405)},
      {"302 refused redirect", answer(302, ""), serviceError(302)},
      {"101", answer(101, ""), serviceError(101)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = claudeAnswer(c.fetched);
    if (c.failure.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().errorDescription;
      EXPECT_EQ(*result, json::parse(c.fetched->body)->get_object());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(result.error().isFailure());
      EXPECT_EQ(result.error().errorDescription, c.failure);
    }
  }
}

}  // namespace
}  // namespace zivra
