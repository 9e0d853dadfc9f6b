#include "gtk/gtk_host.hpp"

#include <cstdlib>

#include "app/app_delegate.hpp"
#include "app/window_frame.hpp"
#include "base/messages.hpp"
#include "gtk/alert.hpp"
#include "gtk/file_panels.hpp"
#include "gtk/key_sheet.hpp"
#include "gtk/messages.hpp"
#include "gtk/web_process_start.hpp"

namespace zivra::gtk {
namespace {

constexpr const char* kCannotOpen = messages::cannotOpen;

}  // namespace

GtkHost::GtkHost(GtkApplication* application, std::filesystem::path support, bool smokeTest)
    : application_(application), support_(std::move(support)), smokeTest_(smokeTest) {}

GtkHost::~GtkHost() = default;

void GtkHost::showAlert(std::string message, std::string informative,
                        MoveOnlyFunction<void()> dismissed) {
  mainThread_.check();
  beginAlert(application_, window(), message, informative, std::move(dismissed));
}

void GtkHost::openInBrowser(const std::string& url) {
  mainThread_.check();
  // The result is not used: the page's answer does not depend on whether a browser opened.
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        g_app_info_launch_default_for_uri_finish(result, nullptr);
      },
      nullptr);
}

void GtkHost::evaluateScript(const std::string& script) {
  mainThread_.check();
  if (page_) page_->evaluate(script);
}

void GtkHost::announce(const std::string& text) {
  mainThread_.check();
#if GTK_CHECK_VERSION(4, 14, 0)
  // GTK 4.8 has no announcements, and a screen reader does not hear the page's own live
  // regions from a GTK window (docs/accessibility.md); the text is the page's, never logged.
  if (page_ && gtk_check_version(4, 14, 0) == nullptr) {
    gtk_accessible_announce(GTK_ACCESSIBLE(page_->widget()), text.c_str(),
                            GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_MEDIUM);
  }
#else
  (void)text;
#endif
}

void GtkHost::printPage() {
  mainThread_.check();
  if (page_) page_->print();
}

void GtkHost::terminate() {
  mainThread_.check();
  if (window_) window_->saveFrame();
  g_application_quit(G_APPLICATION(application_));
}

void GtkHost::beginKeySheet(const KeySheet& sheet,
                            MoveOnlyFunction<void(std::optional<std::string>)> done) {
  mainThread_.check();
  gtk::beginKeySheet(window(), sheet, std::move(done));
}

void GtkHost::beginSavePanel(const std::string& proposedName,
                             MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) {
  mainThread_.check();
  gtk::beginSavePanel(window(), proposedName, std::move(done));
}

void GtkHost::beginOpenPanel(MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) {
  mainThread_.check();
  gtk::beginOpenPanel(window(), std::move(done));
}

void GtkHost::openMainWindow(const std::filesystem::path& page,
                             const std::filesystem::path& folder) {
  mainThread_.check();
  // A web process started now could not reach the display and would take the whole run
  // down with it: the person is told while a window can still be shown.
  if (auto cause = webProcessStart::displayOutOfReach()) return cannotStart(*cause);
  WindowCommands& commands = *this;
  page_ = std::make_unique<PageView>(folder, events_);
  // The load is asked for first, so that the web process starts while the window and its menu
  // bar are made; nothing of the page runs before this step returns to the main loop.
  page_->load(page);
  window_ =
      std::make_unique<MainWindow>(application_, windowFramesFile(support_), *page_, commands);
  window_->show(page_->widget());
}

void GtkHost::keepFirstBridge(std::string script) {
  mainThread_.check();
  if (page_) page_->keepFirstBridge(script);
}

void GtkHost::cannotStart(const std::string& cause) {
  webProcessStart::writeLine(cause, smokeTest_);
  exitStatus_ = webProcessStart::kFailureStatus;
  // The smoke test is unattended: its line is the report.
  if (smokeTest_) return g_application_quit(G_APPLICATION(application_));
  beginAlert(application_, nullptr, kCannotOpen, windowMessages::webProcessCannotStart,
             [application = application_] { g_application_quit(G_APPLICATION(application)); });
}

void GtkHost::presentWindow() {
  mainThread_.check();
  if (window_) window_->present();
}

void GtkHost::reloadPage() {
  mainThread_.check();
  if (page_) page_->reload();
}

void GtkHost::exitNow(int status) {
  std::_Exit(status);
}

void GtkHost::about() {
  mainThread_.check();
  about_.present(application_, window());
}

void GtkHost::quit() {
  mainThread_.check();
  terminate();
}

}  // namespace zivra::gtk
