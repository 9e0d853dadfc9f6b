#include "app/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "storage/store.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

TEST(NavigationPolicy, ThePageStaysInItsFolder) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "web" / "sub");
  std::ofstream(dir / "secret.txt") << "outside";
  auto store = Store::make(dir / "web", "test.app", dir / "data", dir / "cache");
  ASSERT_TRUE(store);
  const auto web = "file://" + store->root().string();

  struct Case {
    const char* name;
    std::optional<std::string> url;
    bool linkActivated;
    bool allow;
    std::optional<std::string> browser;
  };
  const Case cases[] = {
      {"no URL", std::nullopt, true, false, std::nullopt},
      {"the page", web + "/index.html", false, true, std::nullopt},
      {"a followed same-folder link", web + "/sub/other.html", true, true, std::nullopt},
      {"climbing out by dots", web + "/../secret.txt", true, false, std::nullopt},
      {"another local file", "file:///etc/passwd", true, false, std::nullopt},
      {"a followed https link", "https://example.org/x?y=1", true, false,
       "https://example.org/x?y=1"},
      {"an https link in other letter case", "HTTPS://example.org/", true, false,
       "HTTPS://example.org/"},
      {"a script's https location", "https://example.org/", false, false, std::nullopt},
      {"a followed http link", "http://example.org/", true, false, std::nullopt},
      {"a followed mail link", "mailto:someone@example.org", true, false, std::nullopt},
      {"a link with a user name", "https://user@example.org/", true, false, std::nullopt},
      {"a script link", "javascript:alert(1)", true, false, std::nullopt},
      {"a data frame", "data:text/html,hi", false, false, std::nullopt},
      {"a srcdoc frame", "about:srcdoc", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decision = decideNavigation(*store, {c.url, c.linkActivated});
    EXPECT_EQ(decision.allow, c.allow);
    ASSERT_EQ(decision.openInBrowser.has_value(), c.browser.has_value());
    if (c.browser) {
      EXPECT_EQ(decision.openInBrowser->text, URL::parse(*c.browser)->text);
    }
  }
}

TEST(NavigationPolicy, NewWindowsOpenOnlyVettedLinks) {
  EXPECT_EQ(newWindowLink("https://example.org/n")->text,
            URL::parse("https://example.org/n")->text);
  EXPECT_FALSE(newWindowLink("http://example.org/"));
  EXPECT_FALSE(newWindowLink("file:///tmp/index.html"));
  EXPECT_FALSE(newWindowLink(std::nullopt));
  EXPECT_FALSE(newWindowLink("https://" + std::string(4100, 'a') + ".org/"));
}

}  // namespace
}  // namespace zivra
