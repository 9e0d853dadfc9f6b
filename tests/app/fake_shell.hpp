#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.hpp"
#include "base/move_only_function.hpp"

namespace zivra::testing {

// Records what the application asks of the window system; alerts wait for the test to
// dismiss them.
class FakeShell final : public Shell {
 public:
  struct Alert {
    std::string message;
    std::string informative;
    MoveOnlyFunction<void()> dismissed;
  };

  void showAlert(std::string message, std::string informative,
                 MoveOnlyFunction<void()> dismissed) override {
    alerts.push_back({std::move(message), std::move(informative), std::move(dismissed)});
  }
  void openInBrowser(const std::string& url) override { browsed.push_back(url); }
  void evaluateScript(const std::string& script) override { scripts.push_back(script); }
  void announce(const std::string& text) override { announced.push_back(text); }
  void printPage() override { ++prints; }
  void terminate() override { ++terminations; }
  void beginKeySheet(const KeySheet&,
                     MoveOnlyFunction<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void beginSavePanel(const std::string&,
                      MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) override {
    done(std::nullopt);
  }
  void beginOpenPanel(MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) override {
    done(std::nullopt);
  }
  void openMainWindow(const std::filesystem::path& page,
                      const std::filesystem::path& folder) override {
    opened.push_back({page, folder});
  }
  void keepFirstBridge(std::string script) override { kept.push_back(std::move(script)); }
  void presentWindow() override { ++presents; }
  void reloadPage() override { ++reloads; }
  void exitNow(int status) override { exits.push_back(status); }

  std::vector<Alert> alerts;
  std::vector<std::string> browsed;
  std::vector<std::string> scripts;
  std::vector<std::string> announced;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> opened;
  std::vector<std::string> kept;
  std::vector<int> exits;
  int prints = 0;
  int terminations = 0;
  int presents = 0;
  int reloads = 0;
};

}  // namespace zivra::testing
