#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/page_events.hpp"
#include "base/thread_checker.hpp"
#include "gtk/weak_guard.hpp"
#include "linux/glib_handles.hpp"

namespace zivra::gtk {

// The web view that shows the page: an ephemeral session, the bridge script in the top frame at
// document start, and the web-process extension that tags bridge messages with the engine's
// frame facts. The web process runs in the engine's sandbox, shown the page's folder and the
// extension's, read-only. Where the page paints no background its backing shows the
// application's own light colour, whatever the desktop theme. The page's alerts, confirms and
// prompts become the application's own dialogs on the window the view is in; printing opens there
// too. Main thread only, which its methods and the engine's callbacks check.
class PageView {
 public:
  // The page may read only the files of `folder`; its events go to `events` while that lives.
  PageView(const std::filesystem::path& folder, std::weak_ptr<PageEvents> events);
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;
  ~PageView();

  // The view, for a window to hold, which then owns it.
  GtkWidget* widget() const { return GTK_WIDGET(web_); }
  void load(const std::filesystem::path& page);
  // The bridge script of the first document, keeping the saved state for the page's first
  // `loadState`; once that document has begun, it is too late and ignored. Every later
  // document gets the plain bridge, which asks.
  void keepFirstBridge(const std::string& script);
  // Runs script text in the page's main frame; the result is not observed.
  void evaluate(const std::string& script);
  void reload();
  // One of the engine's editing commands, on the page's focused content.
  void edit(const char* command);
  // Opens the print dialog for the page and returns at once; one dialog at a time.
  void print();
  // The page's own zoom, in percent. The engine applies the desktop's text-scaling factor
  // (the toolkit's font resolution, which follows it) on top of it, as it changes.
  void setZoom(int percent);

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

  // The window the view is in, if any.
  GtkWindow* window() const;
  // One line on standard error when a load finished without the extension's word.
  void warnWithoutBridge();
  // The document-start scripts: the bridge alone, or the bridge keeping an answer.
  void installBridge(const std::string& script);

  std::weak_ptr<PageEvents> events_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitNetworkSession> session_;
  // Floating until a window takes it, then owned by the window; cleared when it is destroyed.
  WebKitWebView* web_ = nullptr;
  bool loadFailed_ = false;
  bool bridgeReady_ = false;   // the current web process's extension has spoken
  bool bridgeWarned_ = false;  // the missing bridge was reported
  bool printing_ = false;
  bool firstAsked_ = false;  // the first load was asked for
  bool firstBegun_ = false;  // and its document has begun
  bool keeping_ = false;     // the bridge of the coming document keeps the saved state
  ThreadChecker mainThread_;
  // Last, so that it goes first: a print still waiting to start finds the view gone.
  WeakGuard<PageView> guard_{this};
};

}  // namespace zivra::gtk
