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
  // The parser writes the scheme in lower case and keeps the host's letters as sent; the
  // decision compares those texts exactly, with no case conversion of its own.
  const RedirectCase cases[] = {
      {"scheme in capitals, same host", "HTTPS://a.example/b", "https://a.example/a", true},
      {"scheme in mixed case, same host", "HtTpS://a.example/b", "https://a.example/a", true},
      {"host with a capital letter", "HTTPS://A.example/b", "https://a.example/a", false},
      {"host in capitals", "https://A.EXAMPLE/b", "https://a.example/a", false},
      {"both hosts in the same capitals", "https://A.EXAMPLE/b", "https://A.EXAMPLE/a", true},
      {"host with a trailing dot", "https://a.example./b", "https://a.example/a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SecureNetwork::allowsRedirect(parsed(c.proposed), parsed(c.original)), c.follow);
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
