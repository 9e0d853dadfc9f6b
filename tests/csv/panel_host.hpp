#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/host.hpp"
#include "bridge/completion.hpp"
#include "support/test_support.hpp"

namespace zivra::testing {

// A window system whose save and open panels the test answers as the user would.
class PanelHost final : public Host {
 public:
  using PanelDone = std::move_only_function<void(std::optional<std::filesystem::path>)>;

  void showAlert(std::string, std::string, std::move_only_function<void()>) override {}
  void openInBrowser(const std::string&) override {}
  void evaluateScript(const std::string&) override {}
  void showAbout() override {}
  void printPage() override {}
  void terminate() override {}
  void beginKeySheet(const KeySheet&,
                     std::move_only_function<void(std::optional<std::string>)>) override {}
  void beginSavePanel(const std::string& proposedName, PanelDone done) override {
    proposedNames.push_back(proposedName);
    pending.push_back(std::move(done));
  }
  void beginOpenPanel(PanelDone done) override {
    ++openPanels;
    pending.push_back(std::move(done));
  }

  // Ends the oldest open panel with the chosen path, or nothing for a dismissed panel.
  void choose(std::optional<std::filesystem::path> path) {
    ASSERT_FALSE(pending.empty()) << "no panel is open";
    auto done = std::move(pending.front());
    pending.erase(pending.begin());
    done(std::move(path));
  }

  std::vector<std::string> proposedNames;
  int openPanels = 0;
  std::vector<PanelDone> pending;
};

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
