// The web view of GtkHost: an ephemeral session, the bridge script in the top frame at
// document start, the web-process extension that tags bridge messages with the engine's frame
// facts, the signals that carry navigation, loading and messages to the delegate, and the
// page's own alerts, confirms and prompts.
#include <webkit/webkit.h>

#include <cstdio>

#include "app/app_delegate.hpp"
#include "app/gtk/gtk_host.hpp"
#include "app/gtk/script_dialog.hpp"
#include "app/webext/bridge_protocol.hpp"
#include "bridge/bridge_script.hpp"
#include "platform/folders.hpp"
#include "platform/json.hpp"

namespace zivra::gtk {
namespace {

std::shared_ptr<AppDelegate> delegateOf(gpointer self) {
  return static_cast<GtkHost*>(self)->delegate();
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
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, g_variant_new_string(static_cast<const char*>(folder)));
}

}  // namespace

WebKitWebView* GtkHost::makeWebView(const std::filesystem::path& folder) {
  context_.reset(webkit_web_context_new());
  // The folder's text lives as long as the context that hands it to each new web process.
  auto* folderText = g_strdup(folder.c_str());
  g_object_set_data_full(G_OBJECT(context_.get()), "zivra-web-folder", folderText, g_free);
  g_signal_connect(context_.get(), "initialize-web-process-extensions",
                   G_CALLBACK(initializeExtensions), folderText);
  // The web process runs in the engine's sandbox, which shows only system folders: the page's
  // folder and the bridge extension's are added, read-only, or the page would have no bridge.
  webkit_web_context_add_path_to_sandbox(context_.get(), folder.c_str(), TRUE);
  webkit_web_context_add_path_to_sandbox(context_.get(), extensionFolder().c_str(), TRUE);

  session_.reset(webkit_network_session_new_ephemeral());

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const auto script = std::string(bridgeScript());
  WebKitUserScript* bridge =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), bridge);
  webkit_user_script_unref(bridge);

  auto* web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                           "network-session", session_.get(),
                                           "user-content-manager", content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(web);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(web, &clear);

  g_signal_connect(web, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(web, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(web, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(web, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(web, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  g_signal_connect(web, "user-message-received", G_CALLBACK(onUserMessage), this);
  g_signal_connect(web, "script-dialog", G_CALLBACK(onScriptDialog), this);
  return web;
}

void GtkHost::openMainWindow(const std::filesystem::path& page,
                             const std::filesystem::path& folder) {
  web_ = makeWebView(folder);
  makeWindow();
  gtk_window_set_child(window_, GTK_WIDGET(web_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(web_));
  gchar* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
  if (uri) webkit_web_view_load_uri(web_, uri);
  g_free(uri);
}

gboolean GtkHost::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  auto delegate = delegateOf(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window is ever made; a vetted link goes to the browser.
    if (delegate) delegate->newWindowRequested(actionURL(action));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  NavigationRequest request{
      .url = actionURL(action),
      .linkActivated = action && webkit_navigation_action_get_navigation_type(action) ==
                                     WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
  };
  if (delegate && delegate->decideNavigation(request)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* GtkHost::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // A script's window.open arrives here, a link with a new-window target as a policy
  // decision; neither ever gets a view.
  if (auto delegate = delegateOf(self)) delegate->newWindowRequested(actionURL(action));
  return nullptr;
}

void GtkHost::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  if (event == WEBKIT_LOAD_STARTED) host->loadFailed_ = false;
  if (event != WEBKIT_LOAD_FINISHED || host->loadFailed_) return;
  host->warnWithoutBridge();
  if (auto delegate = host->delegate()) delegate->loadFinished();
}

gboolean GtkHost::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                               gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  host->loadFailed_ = true;
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return FALSE;
  // A load given up for a newer one, or stopped by the policy's own cancel, is no failure.
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  if (auto delegate = host->delegate()) delegate->provisionalLoadFailed(cancelled);
  return TRUE;
}

void GtkHost::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self) {
  // An end the application asked for is not a crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  static_cast<GtkHost*>(self)->bridgeReady_ = false;
  if (auto delegate = delegateOf(self)) delegate->webProcessTerminated();
}

void GtkHost::warnWithoutBridge() {
  if (bridgeReady_ || bridgeWarned_) return;
  bridgeWarned_ = true;
  std::fprintf(stderr,
               "zivra: the page has no bridge: the web-process extension did not load from %s; "
               "reinstall the application\n",
               extensionFolder().c_str());
  std::fflush(stderr);
}

gboolean GtkHost::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::kReadyMessageName) == 0) {
    static_cast<GtkHost*>(self)->bridgeReady_ = true;
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::kMessageName) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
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
  if (auto delegate = delegateOf(self)) delegate->receive(script);
  return TRUE;
}

gboolean GtkHost::onScriptDialog(WebKitWebView*, WebKitScriptDialog* request, gpointer self) {
  // The engine's own dialog is English and names the page's file; ours answers it later.
  beginScriptDialog(static_cast<GtkHost*>(self)->window_, request);
  return TRUE;
}

}  // namespace zivra::gtk
