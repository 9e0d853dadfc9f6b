#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "assistant/key_sheet_presenter.hpp"
#include "base/move_only_function.hpp"
#include "csv/file_panels.hpp"

namespace zivra {

// The one narrow interface between the application's logic and the window system, beside
// the key sheet and the file panels, which the flows that use them declare themselves. The GTK
// implementation forwards to GTK and WebKit; tests use a fake. Every call is made on the main
// thread; every callback runs there, once.
class Host : public KeySheetPresenter, public FilePanels {
 public:
  virtual ~Host() = default;

  // A modal alert, transient for the main window when there is one.
  virtual void showAlert(std::string message, std::string informative,
                         MoveOnlyFunction<void()> dismissed) = 0;
  // Hands a vetted https address to the user's default browser.
  virtual void openInBrowser(const std::string& url) = 0;
  // Runs script text in the page's main frame; the result is not observed.
  virtual void evaluateScript(const std::string& script) = 0;
  // Has the main window's web view tell a screen reader the sentence, as plain text and
  // politely (after what it is saying); nothing where the toolkit cannot announce.
  virtual void announce(const std::string& text) = 0;
  // Opens the print dialog for the page on the main window and returns at once.
  virtual void printPage() = 0;
  // Quits the application normally (exit status 0).
  virtual void terminate() = 0;
};

}  // namespace zivra
