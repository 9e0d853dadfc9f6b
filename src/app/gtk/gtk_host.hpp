#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <memory>

#include "app/gtk/gobject_ptr.hpp"
#include "app/shell.hpp"
#include "app/window_frame.hpp"
#include "platform/move_only_function.hpp"

namespace zivra {
class AppDelegate;
}

namespace zivra::gtk {

// The window system for the AppDelegate: the GtkApplication's one main window with its web
// view and menu bar, the alerts and panels modal for it, the about dialog and printing. It
// forwards the web view's signals to the delegate, which it holds weakly. Main thread only.
class GtkHost final : public Shell {
 public:
  GtkHost(GtkApplication* application, std::filesystem::path support);
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;
  ~GtkHost() override;

  void attach(std::weak_ptr<AppDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<AppDelegate> delegate() const { return delegate_.lock(); }

  void showAlert(std::string message, std::string informative,
                 MoveOnlyFunction<void()> dismissed) override;
  void openInBrowser(const std::string& url) override;
  void evaluateScript(const std::string& script) override;
  void showAbout() override;
  void printPage() override;
  void terminate() override;
  void beginKeySheet(const KeySheet& sheet,
                     MoveOnlyFunction<void(std::optional<std::string>)> done) override;
  void beginSavePanel(const std::string& proposedName,
                      MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) override;
  void beginOpenPanel(MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) override;

  void openMainWindow(const std::filesystem::path& page,
                      const std::filesystem::path& folder) override;
  void presentWindow() override;
  void reloadPage() override;
  void exitNow(int status) override;

 private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer self);
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage*, gpointer self);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static gboolean onCloseRequest(GtkWindow*, gpointer self);

  WebKitWebView* makeWebView(const std::filesystem::path& folder);
  void makeWindow();
  void installActions();
  void makeAbout();
  void saveFrame();
  // One line on standard error when a load finished without the extension's word.
  void warnWithoutBridge();

  GtkApplication* application_;
  std::filesystem::path support_;
  std::weak_ptr<AppDelegate> delegate_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitNetworkSession> session_;
  GtkWindow* window_ = nullptr;   // owned by the application
  WebKitWebView* web_ = nullptr;  // owned by the window
  GtkWidget* about_ = nullptr;
  bool loadFailed_ = false;
  bool bridgeReady_ = false;   // the current web process's extension has spoken
  bool bridgeWarned_ = false;  // the missing bridge was reported
  bool printing_ = false;
  // Dies with the host, so callbacks of dialogs still open at the end find it gone.
  std::shared_ptr<GtkHost*> guard_ = std::make_shared<GtkHost*>(this);
};

}  // namespace zivra::gtk
