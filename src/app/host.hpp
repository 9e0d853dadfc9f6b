#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zivra {

// What the key sheet shows; the texts are the caller's.
struct KeySheet {
  std::string message;
  std::string informative;
  std::string confirmTitle;
  std::string cancelTitle;
  std::string placeholder;
  std::string accessibilityLabel;
};

// The one narrow interface between the application's logic and the window system. The GTK
// implementation forwards to GTK and WebKit; tests use a fake. Every call is made on the main
// thread; every callback runs there, once.
class Host {
 public:
  virtual ~Host() = default;

  // A modal alert, transient for the main window when there is one.
  virtual void showAlert(std::string message, std::string informative,
                         std::move_only_function<void()> dismissed) = 0;
  // Hands a vetted https address to the user's default browser.
  virtual void openInBrowser(const std::string& url) = 0;
  // Runs script text in the page's main frame; the result is not observed.
  virtual void evaluateScript(const std::string& script) = 0;
  virtual void showAbout() = 0;
  // Opens the print dialog for the page on the main window and returns at once.
  virtual void printPage() = 0;
  // Quits the application normally (exit status 0).
  virtual void terminate() = 0;

  // A modal sheet with a password entry; `done` gets the entered text, or nothing when the
  // user cancelled.
  virtual void beginKeySheet(const KeySheet& sheet,
                             std::move_only_function<void(std::optional<std::string>)> done) = 0;
  // A save panel proposing the name; `done` gets the chosen path, or nothing on cancel.
  virtual void beginSavePanel(
      const std::string& proposedName,
      std::move_only_function<void(std::optional<std::filesystem::path>)> done) = 0;
  // An open panel for one file; `done` gets the chosen path, or nothing on cancel.
  virtual void beginOpenPanel(
      std::move_only_function<void(std::optional<std::filesystem::path>)> done) = 0;
};

}  // namespace zivra
