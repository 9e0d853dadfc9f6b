#include "net/https.hpp"

#include <gtest/gtest.h>

namespace zivra {
namespace {

TEST(Https, AcceptsOnlyPlainHttpsAddressesWithAHost) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"a quote page", "https://finance.yahoo.com/quote/SPY", true},
      {"capital scheme", "HTTPS://example.com/", true},
      {"mixed-case scheme", "hTtPs://example.com/", true},
      {"port, query and fragment", "https://example.com:8443/a/b?x=1&y=%20#part", true},
      {"an IPv6 host", "https://[2001:db8::1]/", true},
      {"a Hebrew path, escaped", "https://example.com/%D7%96", true},
      {"javascript", "javascript:alert(1)", false},
      {"plain http", "http://example.com/", false},
      {"file", "file:///etc/passwd", false},
      {"data", "data:text/html,<p>x</p>", false},
      {"mailto", "mailto:someone@example.com", false},
      {"ftp", "ftp://example.com/", false},
      {"user and password", "https://user:password@example.com/", false},
      {"a user only", "https://user@example.com/", false},
      {"a password only", "https://:secret@example.com/", false},
      {"an empty user", "https://@example.com/", false},
      {"an empty host", "https:///path", false},
      {"only the scheme", "https://", false},
      {"one slash", "https:/example.com/", false},
      {"no slashes", "https:example.com", false},
      {"four slashes", "https:////example.com/", false},
      {"a space inside", "https://exa mple.com/", false},
      {"a leading space", " https://example.com/", false},
      {"a line break", "https://example.com/\n", false},
      {"not an address", "quote page", false},
      {"empty", "", false},
      {"an embedded NUL", std::string("https://example.com/\0x", 22), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    EXPECT_EQ(https(c.text).has_value(), c.accepted);
  }
}

TEST(Https, TheResultIsThePlainParseUnchanged) {
  for (const char* text : {"https://finance.yahoo.com/quote/SPY", "HTTPS://Example.com",
                           "https://example.com:8443/a?b#c"}) {
    SCOPED_TRACE(text);
    auto vetted = https(text);
    auto plain = URL::parse(text);
    ASSERT_TRUE(vetted);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*vetted, *plain);
  }
  EXPECT_EQ(https("https://finance.yahoo.com/quote/SPY")->text,
            "https://finance.yahoo.com/quote/SPY");
}

TEST(Https, LengthIsCountedInUserPerceivedCharactersUpTo4096) {
  const std::string head = "https://example.com/";
  auto ofLength = [&](std::size_t characters, const std::string& unit) {
    std::string text = head;
    for (std::size_t i = head.size(); i < characters; ++i) text += unit;
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"4,096 ASCII characters", ofLength(4096, "a"), true},
      {"4,097 ASCII characters", ofLength(4097, "a"), false},
      // A letter with a combining mark is one character of three bytes.
      {"4,096 characters of 12,228 bytes", ofLength(4096, "e\xcc\x81"), true},
      {"4,097 such characters", ofLength(4097, "e\xcc\x81"), false},
      {"4,096 Hebrew letters", ofLength(4096, "\xd7\x96"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(https(c.text).has_value(), c.accepted);
  }
}

}  // namespace
}  // namespace zivra
