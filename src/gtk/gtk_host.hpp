#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "app/page_events.hpp"
#include "app/shell.hpp"
#include "base/move_only_function.hpp"
#include "base/thread_checker.hpp"
#include "gtk/about_dialog.hpp"
#include "gtk/main_window.hpp"
#include "gtk/page_view.hpp"

namespace zivra::gtk {

// The window system for the logic: the delegate's calls reach the main window, the page view and
// the dialogs through it. The page's events go from the page view straight to the logic, held
// weakly; what the window alone does (about, print, edit, zoom) stays in the window layer.
// Main thread only.
class GtkHost final : public Shell, private WindowCommands {
 public:
  GtkHost(GtkApplication* application, std::filesystem::path support, bool smokeTest);
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;
  ~GtkHost() override;

  // Where the page's events go, from the main window made next on.
  void attach(std::weak_ptr<PageEvents> events) { events_ = std::move(events); }

  void showAlert(std::string message, std::string informative,
                 MoveOnlyFunction<void()> dismissed) override;
  void openInBrowser(const std::string& url) override;
  void evaluateScript(const std::string& script) override;
  void announce(const std::string& text) override;
  void printPage() override;
  void terminate() override;
  void beginKeySheet(const KeySheet& sheet,
                     MoveOnlyFunction<void(std::optional<std::string>)> done) override;
  void beginSavePanel(const std::string& proposedName,
                      MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) override;
  void beginOpenPanel(MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) override;

  void openMainWindow(const std::filesystem::path& page,
                      const std::filesystem::path& folder) override;
  void keepFirstBridge(std::string script) override;
  void presentWindow() override;
  void reloadPage() override;
  void exitNow(int status) override;

  // The status the run ends with once the application has quit: 0, or the failure status
  // when the page's web process could not start.
  int exitStatus() const { return exitStatus_; }

 private:
  // The page's web process cannot start: the line on standard error, then the alert, or in
  // the smoke test the end of the run, with the failure status.
  void cannotStart(const std::string& cause);

  // WindowCommands
  void about() override;
  void quit() override;

  // The main window, once there is one and while GTK keeps it.
  GtkWindow* window() const { return window_ ? window_->window() : nullptr; }

  GtkApplication* application_;
  std::filesystem::path support_;
  bool smokeTest_;
  int exitStatus_ = 0;
  std::weak_ptr<PageEvents> events_;
  std::unique_ptr<PageView> page_;
  std::unique_ptr<MainWindow> window_;
  AboutDialog about_;
  ThreadChecker mainThread_;
};

}  // namespace zivra::gtk
