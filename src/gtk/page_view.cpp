#include "gtk/page_view.hpp"

#include <cstdio>

#include "app/navigation_policy.hpp"
#include "app/page_zoom.hpp"
#include "base/folders.hpp"
#include "base/json.hpp"
#include "base/main_queue.hpp"
#include "base/unique_handle.hpp"
#include "bridge/dispatcher.hpp"
#include "gtk/script_dialog.hpp"
#include "protocol/bridge_script.hpp"
#include "webext/bridge_protocol.hpp"

namespace zivra::gtk {
namespace {

using UserScriptPtr = UniqueHandle<WebKitUserScript, webkit_user_script_unref>;

PageView* viewOf(gpointer self) {
  return static_cast<PageView*>(self);
}

std::optional<std::string> requestURL(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || uri[0] == '\0') return std::nullopt;
  return std::string(uri);
}

std::optional<std::string> actionURL(WebKitNavigationAction* action) {
  return action ? requestURL(webkit_navigation_action_get_request(action)) : std::nullopt;
}

std::filesystem::path extensionFolder() {
  return (folders::executableFolder() / bridge::kExtensionFolder).lexically_normal();
}

void initializeExtensions(WebKitWebContext* context, gpointer folder) {
  webkit_web_context_set_web_process_extensions_directory(context, extensionFolder().c_str());
  // Floating; the context keeps it.
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, g_variant_new_string(static_cast<const std::string*>(folder)->c_str()));
}

void hideDialogOnClose(GListModel* windows, guint position, guint, guint added, gpointer) {
  const GType dialog = g_type_from_name("GtkPrintUnixDialog");
  for (guint i = position; i < position + added; ++i) {
    const GObjectPtr<GObject> window(G_OBJECT(g_list_model_get_item(windows, i)));
    if (window && dialog && G_TYPE_CHECK_INSTANCE_TYPE(window.get(), dialog)) {
      gtk_window_set_hide_on_close(GTK_WINDOW(window.get()), TRUE);
    }
  }
}

}  // namespace

PageView::PageView(const std::filesystem::path& folder, std::weak_ptr<PageEvents> events)
    : events_(std::move(events)) {
  context_.reset(webkit_web_context_new());
  // The folder's text lives as long as the handler that hands it to each new web process,
  // which is as long as the context.
  g_signal_connect_data(
      context_.get(), "initialize-web-process-extensions", G_CALLBACK(initializeExtensions),
      new std::string(folder.string()),
      +[](gpointer text, GClosure*) { delete static_cast<std::string*>(text); }, GConnectFlags{});
  // The web process runs in the engine's sandbox, which shows only system folders: the page's
  // folder and the bridge extension's are added, read-only, or the page would have no bridge.
  webkit_web_context_add_path_to_sandbox(context_.get(), folder.c_str(), TRUE);
  webkit_web_context_add_path_to_sandbox(context_.get(), extensionFolder().c_str(), TRUE);

  session_.reset(webkit_network_session_new_ephemeral());

  const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());

  // From GTK 4.14 on the toolkit never exposes the name of a node of the generic role, a
  // widget's default, so the view is a group there to keep the name the window gives it.
  // The role can only be given at construction; before 4.14 the view keeps its own.
  auto* viewClass = static_cast<GtkWidgetClass*>(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  const GtkAccessibleRole role = gtk_get_minor_version() >= 14
                                     ? GTK_ACCESSIBLE_ROLE_GROUP
                                     : gtk_widget_class_get_accessible_role(viewClass);
  g_type_class_unref(viewClass);
  web_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                      "network-session", session_.get(), "user-content-manager",
                                      content.get(), "accessible-role", role, nullptr));
  g_object_add_weak_pointer(G_OBJECT(web_), reinterpret_cast<gpointer*>(&web_));
  WebKitSettings* settings = webkit_web_view_get_settings(web_);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // The application's own colour shows wherever the page paints no background.
  const GdkRGBA backing{242.0F / 255, 240.0F / 255, 232.0F / 255, 1};
  webkit_web_view_set_background_color(web_, &backing);

  installBridge(std::string(bridgeScript()));

  g_signal_connect(web_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(web_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(web_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(web_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(web_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  g_signal_connect(web_, "user-message-received", G_CALLBACK(onUserMessage), this);
  g_signal_connect(web_, "script-dialog", G_CALLBACK(onScriptDialog), this);
}

PageView::~PageView() {
  mainThread_.check();
  // A view that outlives this object (kept by its window) calls it no more.
  if (!web_) return;
  g_signal_handlers_disconnect_by_data(web_, this);
  g_object_remove_weak_pointer(G_OBJECT(web_), reinterpret_cast<gpointer*>(&web_));
}

void PageView::installBridge(const std::string& script) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_);
  webkit_user_content_manager_remove_all_scripts(content);
  const UserScriptPtr bridge(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, bridge.get());
}

void PageView::load(const std::filesystem::path& page) {
  mainThread_.check();
  const GCharPtr uri(g_filename_to_uri(page.c_str(), nullptr, nullptr));
  if (!uri || !web_) return;
  firstAsked_ = true;
  webkit_web_view_load_uri(web_, uri.get());
}

void PageView::keepFirstBridge(const std::string& script) {
  mainThread_.check();
  // Once the first document has begun, the script would only be for the next, which must
  // read the file anew. One that reaches the web process after the document began is not in
  // it either: the page then asks as always.
  if (!web_ || !firstAsked_ || firstBegun_) return;
  installBridge(script);
  keeping_ = true;
}

void PageView::evaluate(const std::string& script) {
  mainThread_.check();
  if (!web_) return;
  webkit_web_view_evaluate_javascript(web_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PageView::reload() {
  mainThread_.check();
  if (web_) webkit_web_view_reload(web_);
}

void PageView::edit(const char* command) {
  mainThread_.check();
  if (web_) webkit_web_view_execute_editing_command(web_, command);
}

void PageView::print() {
  mainThread_.check();
  if (!web_ || printing_) return;
  printing_ = true;
  // The print dialog runs its own loop until it closes; starting it from a later task lets
  // the caller return, and the page's answer arrive, while the dialog is up.
  mainQueue::post([view = guard_.ref()] {
    PageView* self = view.get();
    if (!self) return;
    self->mainThread_.check();
    if (self->web_) {
      const GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(self->web_));
      // The engine destroys its dialog once it has answered. Closed by Escape or by its
      // window's close button, the dialog would already have destroyed itself; hidden
      // instead, it is still there for the engine to destroy.
      GListModel* windows = gtk_window_get_toplevels();
      const gulong watch =
          g_signal_connect(windows, "items-changed", G_CALLBACK(hideDialogOnClose), nullptr);
      webkit_print_operation_run_dialog(operation.get(), self->window());
      g_signal_handler_disconnect(windows, watch);
    }
    // The view may have gone while the dialog was up.
    if (PageView* still = view.get()) still->printing_ = false;
  });
}

void PageView::setZoom(int percent) {
  mainThread_.check();
  if (web_) webkit_web_view_set_zoom_level(web_, pageZoom::level(percent));
}

GtkWindow* PageView::window() const {
  GtkRoot* root = web_ ? gtk_widget_get_root(GTK_WIDGET(web_)) : nullptr;
  return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

gboolean PageView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
  viewOf(self)->mainThread_.check();
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  // With the logic gone nothing more is allowed.
  const auto events = viewOf(self)->events_.lock();
  if (!events || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window is ever made; a vetted link goes to the browser.
    if (events) events->newWindowRequested(actionURL(action));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  NavigationRequest request{
      .url = actionURL(action),
      .linkActivated = action && webkit_navigation_action_get_navigation_type(action) ==
                                     WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
  };
  if (events->decideNavigation(request)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* PageView::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  viewOf(self)->mainThread_.check();
  // A script's window.open arrives here, a link with a new-window target as a policy
  // decision; neither ever gets a view.
  if (auto events = viewOf(self)->events_.lock()) events->newWindowRequested(actionURL(action));
  return nullptr;
}

void PageView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* view = viewOf(self);
  view->mainThread_.check();
  if (event == WEBKIT_LOAD_STARTED) view->loadFailed_ = false;
  // The first document has begun: a state kept from now on would come too late for it.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) view->firstBegun_ = true;
  // The kept state was for the first document alone; its bridge also declines it in any other.
  if (event == WEBKIT_LOAD_FINISHED && view->keeping_) {
    view->keeping_ = false;
    view->installBridge(std::string(bridgeScript()));
  }
  if (event != WEBKIT_LOAD_FINISHED || view->loadFailed_) return;
  view->warnWithoutBridge();
  if (auto events = view->events_.lock()) events->loadFinished();
}

gboolean PageView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                                gpointer self) {
  auto* view = viewOf(self);
  view->mainThread_.check();
  view->loadFailed_ = true;
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return FALSE;
  // A load given up for a newer one, or stopped by the policy's own cancel, is no failure.
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  if (auto events = view->events_.lock()) events->provisionalLoadFailed(cancelled);
  return TRUE;
}

void PageView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer self) {
  // An end the application asked for is not a crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* view = viewOf(self);
  view->mainThread_.check();
  view->bridgeReady_ = false;
  if (auto events = view->events_.lock()) events->webProcessTerminated();
}

void PageView::warnWithoutBridge() {
  if (bridgeReady_ || bridgeWarned_) return;
  bridgeWarned_ = true;
  std::fprintf(stderr,
               "zivra: the page has no bridge: the web-process extension did not load from %s; "
               "reinstall the application\n",
               extensionFolder().c_str());
  std::fflush(stderr);
}

gboolean PageView::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  viewOf(self)->mainThread_.check();
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::kReadyMessageName) == 0) {
    viewOf(self)->bridgeReady_ = true;
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::kMessageName) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);  // the message's own
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge::kMessageFormat))) {
    return TRUE;
  }
  const char* body = nullptr;
  gboolean isMainFrame = FALSE;
  const char* uri = nullptr;
  g_variant_get(parameters, "(&sbm&s)", &body, &isMainFrame, &uri);
  ScriptMessage script;
  // A body that does not parse stays null and is dropped by the acceptance checks.
  if (auto value = json::parseMessage(body)) script.body = std::move(*value);
  script.isMainFrame = isMainFrame;
  if (uri) script.frameURL = uri;
  if (auto events = viewOf(self)->events_.lock()) events->receive(script);
  return TRUE;
}

gboolean PageView::onScriptDialog(WebKitWebView*, WebKitScriptDialog* request, gpointer self) {
  viewOf(self)->mainThread_.check();
  // The engine's own dialog is English and names the page's file; ours answers it later.
  beginScriptDialog(viewOf(self)->window(), request);
  return TRUE;
}

}  // namespace zivra::gtk
