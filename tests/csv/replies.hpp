#pragma once

#include <chrono>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/completion.hpp"
#include "support/test_support.hpp"

namespace zivra::testing {

// The answers the page would receive, by call id.
class Replies final : public ReplyTarget {
 public:
  void reply(const std::string& id, const Outcome& outcome) override {
    answers.emplace(id, outcome);
  }

  // Waits on the main context for the answer to `id`; a missing answer fails loudly.
  Outcome await(const std::string& id) {
    EXPECT_TRUE(runMainLoopUntil([&] { return answers.contains(id); }, std::chrono::seconds(30)))
        << "no answer to " << id;
    auto found = answers.find(id);
    if (found == answers.end()) return std::unexpected(Error::platform("no answer"));
    return found->second;
  }

  std::map<std::string, Outcome> answers;
};

}  // namespace zivra::testing
