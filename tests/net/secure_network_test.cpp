#include "net/secure_network.hpp"

#include <gtest/gtest.h>

namespace zivra {
namespace {

struct RedirectCase {
  const char* name;
  const char* proposed;  // nullptr: the new address does not parse
  const char* original;  // nullptr: the task has no original address
  bool follow;
};

std::optional<URL> parsed(const char* text) {
  if (text == nullptr) return std::nullopt;
  auto url = URL::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url;
}

TEST(SecureNetwork, FollowsOnlyHttpsToTheOriginalHost) {
  const RedirectCase cases[] = {
      {"same host, other path", "https://a.example/b?c=1", "https://a.example/a", true},
      {"same host, other port", "https://a.example:8443/b", "https://a.example/a", true},
      {"plain http, same host", "http://a.example/b", "https://a.example/a", false},
      {"other scheme", "ftp://a.example/b", "https://a.example/a", false},
      {"other host", "https://b.example/a", "https://a.example/a", false},
      {"other host of the same domain", "https://query2.example.com/a",
       "https://query1.example.com/a", false},
      {"loopback under another name", "https://localhost:4000/a", "https://127.0.0.1:4000/a",
       false},
      {"no new address", nullptr, "https://a.example/a", false},
      {"no original address", "https://a.example/a", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SecureNetwork::allowsRedirect(parsed(c.proposed), parsed(c.original)), c.follow);
  }
}

TEST(SecureNetwork, ComparesSchemeAndHostAsTheParserGivesThem) {
  // Whatever the parser does with letter case, the decision is the plain comparison of its
  // results, never a comparison of its own.
  for (const char* text : {"HTTPS://A.example/b", "https://A.EXAMPLE/b"}) {
    SCOPED_TRACE(text);
    const auto proposed = URL::parse(text);
    const auto original = URL::parse("https://a.example/a");
    ASSERT_TRUE(proposed && original);
    const bool expected = proposed->scheme == "https" && proposed->host == original->host;
    EXPECT_EQ(SecureNetwork::allowsRedirect(proposed, original), expected);
  }
}

TEST(SecureNetwork, HostlessAddressesOnBothSidesAreFollowed) {
  URL a;
  a.text = "https:";
  a.scheme = "https";
  URL b = a;
  EXPECT_TRUE(SecureNetwork::allowsRedirect(a, b));
  b.host = "a.example";
  EXPECT_FALSE(SecureNetwork::allowsRedirect(a, b));
  EXPECT_FALSE(SecureNetwork::allowsRedirect(b, a));
}

}  // namespace
}  // namespace zivra
