#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/host.hpp"
#include "base/move_only_function.hpp"

namespace zivra::testing {

// A window system without windows. Alerts, the browser, scripts and the menu's commands do
// nothing; each key sheet and file panel is recorded and stays open until the test answers
// it as the user would, oldest first.
class FakeHost final : public Host {
 public:
  using SheetDone = MoveOnlyFunction<void(std::optional<std::string>)>;
  using PanelDone = MoveOnlyFunction<void(std::optional<std::filesystem::path>)>;

  void showAlert(std::string, std::string, MoveOnlyFunction<void()>) override {}
  void openInBrowser(const std::string&) override {}
  void evaluateScript(const std::string&) override {}
  void announce(const std::string&) override {}
  void printPage() override {}
  void terminate() override {}
  void beginKeySheet(const KeySheet& sheet, SheetDone done) override {
    sheets.push_back(sheet);
    waitingSheets_.push_back(std::move(done));
  }
  void beginSavePanel(const std::string& proposedName, PanelDone done) override {
    proposedNames.push_back(proposedName);
    waitingPanels_.push_back(std::move(done));
  }
  void beginOpenPanel(PanelDone done) override {
    ++openPanels;
    waitingPanels_.push_back(std::move(done));
  }

  // Ends the oldest open key sheet with the typed text, or by cancelling.
  void answer(std::optional<std::string> typed) {
    ASSERT_FALSE(waitingSheets_.empty()) << "no key sheet is open";
    auto done = std::move(waitingSheets_.front());
    waitingSheets_.erase(waitingSheets_.begin());
    done(std::move(typed));
  }

  // Ends the oldest open panel with the chosen path, or nothing for a dismissed panel.
  void choose(std::optional<std::filesystem::path> path) {
    ASSERT_FALSE(waitingPanels_.empty()) << "no panel is open";
    auto done = std::move(waitingPanels_.front());
    waitingPanels_.erase(waitingPanels_.begin());
    done(std::move(path));
  }

  std::vector<KeySheet> sheets;            // every key sheet asked for, in order
  std::vector<std::string> proposedNames;  // the name of every save panel
  int openPanels = 0;                      // how many open panels were asked for

 private:
  std::vector<SheetDone> waitingSheets_;
  std::vector<PanelDone> waitingPanels_;
};

}  // namespace zivra::testing
