#include "data/refresh_flag.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zivra {
namespace {

TEST(RefreshFlag, OnlyTrueOrTheNumberOneAsksForAFetch) {
  struct Case {
    const char* name;
    std::optional<json::Value> refresh;
    bool flag;
  } cases[] = {
      {"absent", std::nullopt, false},
      {"true", json::Value(true), true},
      {"the number 1", json::Value(1), true},
      {"the number 1.0", json::Value(1.0), true},
      {"1 unsigned", json::Value(1u), true},
      {"false", json::Value(false), false},
      {"the number 0", json::Value(0), false},
      {"the number 2", json::Value(2), false},
      {"the word true", json::Value("true"), false},
      {"null", json::Value(nullptr), false},
      {"an object", json::Value(json::Object{}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Object payload{{"symbol", "SPY"}};
    if (c.refresh) payload["refresh"] = *c.refresh;
    EXPECT_EQ(refreshFlag(payload), c.flag);
  }
}

}  // namespace
}  // namespace zivra
