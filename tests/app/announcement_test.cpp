#include "app/announcement.hpp"

#include <gtest/gtest.h>

#include "base/failure.hpp"
#include "fake_shell.hpp"
#include "support/bridge_calls.hpp"

namespace zivra {
namespace {

TEST(Announce, OnlyABoundedStringReachesTheWindow) {
  testing::FakeShell shell;
  testing::BridgeCalls calls;
  // Hebrew letters take two bytes each: the bound counts characters, not bytes.
  const std::string longest = std::string(999, 'x') + "ש";
  std::string letters;
  for (std::size_t i = 0; i < kAnnouncementLimit; ++i) letters += "ש";
  struct Case {
    const char* name;
    json::Object payload;
    std::optional<std::string> announced;  // nothing: refused
  };
  const Case cases[] = {
      {"a sentence", {{"text", "היתרה בקופה, נומינלי ₪1,234"}}, "היתרה בקופה, נומינלי ₪1,234"},
      {"markup, as plain text", {{"text", "<b>a</b> &amp;"}}, "<b>a</b> &amp;"},
      {"the longest, ending in a letter of two bytes", {{"text", longest}}, longest},
      {"a thousand Hebrew letters", {{"text", letters}}, letters},
      {"a character too many", {{"text", letters + "a"}}, std::nullopt},
      {"no text", {}, std::nullopt},
      {"a number", {{"text", 7}}, std::nullopt},
      {"null", {{"text", nullptr}}, std::nullopt},
      {"a list", {{"text", json::Array{"a"}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.announced.clear();
    calls.call(c.name, [&](Completion done) { announce(shell, c.payload, std::move(done)); });
    const auto outcome = calls.await(c.name);
    if (c.announced) {
      EXPECT_EQ(outcome, json::Value(json::Object{{"ok", true}}));
      EXPECT_EQ(shell.announced, std::vector<std::string>{*c.announced});
    } else {
      EXPECT_EQ(outcome, Outcome(std::unexpected(Failure("המידע אינו בפורמט תקין."))));
      EXPECT_TRUE(shell.announced.empty());
    }
  }
  // An empty sentence says nothing, and is no error.
  calls.call("empty", [&](Completion done) { announce(shell, {{"text", ""}}, std::move(done)); });
  EXPECT_EQ(calls.await("empty"), json::Value(json::Object{{"ok", true}}));
  EXPECT_TRUE(shell.announced.empty());
}

}  // namespace
}  // namespace zivra
