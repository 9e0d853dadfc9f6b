// The web-process half of the bridge. WebKitGTK's UI-process message signal does not say which
// frame sent a message, so the bridge's entry point lives here instead: every frame gets its
// own `window.webkit.messageHandlers.zivra.postMessage`, a native function bound to that frame
// by the engine when the frame's global object is made. A message is tagged with what the
// engine knows of that frame (main frame or not, its URI) and sent to the view; nothing the
// page writes can change those facts. The same module limits file loads to the web folder.

#include <webkit/webkit-web-process-extension.h>

#include <cstring>
#include <string>

#include "app/webext/bridge_protocol.hpp"

namespace {

// The web folder, canonical, with a trailing slash; empty refuses every file load.
std::string webFolder;

// A frame's entry point keeps only weak references: the frame and its page go away with the
// document, and a late call then does nothing.
struct FrameBinding {
  GWeakRef frame;
  GWeakRef page;
};

void freeBinding(gpointer data) {
  auto* binding = static_cast<FrameBinding*>(data);
  g_weak_ref_clear(&binding->frame);
  g_weak_ref_clear(&binding->page);
  delete binding;
}

void postMessage(JSCValue* body, gpointer data) {
  auto* binding = static_cast<FrameBinding*>(data);
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
  // A body without a JSON form (undefined, a function, a cycle) is sent as null, which the
  // dispatcher drops like any other malformed message.
  char* json = jsc_value_to_json(body, 0);
  if (JSCContext* context = jsc_value_get_context(body)) jsc_context_clear_exception(context);
  if (frame && page) {
    const char* uri = webkit_frame_get_uri(frame);
    GVariant* parameters =
        g_variant_new(zivra::bridge::kMessageFormat, json ? json : "null",
                      static_cast<gboolean>(webkit_frame_is_main_frame(frame)), uri);
    WebKitUserMessage* message = webkit_user_message_new(zivra::bridge::kMessageName, parameters);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  }
  g_free(json);
  if (frame) g_object_unref(frame);
  if (page) g_object_unref(page);
}

// Defines a read-only, non-configurable data property.
void defineFixed(JSCValue* object, const char* name, JSCValue* value) {
  jsc_value_object_define_property_data(object, name, JSC_VALUE_PROPERTY_ENUMERABLE, value);
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                         gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* binding = new FrameBinding;
  g_weak_ref_init(&binding->frame, frame);
  g_weak_ref_init(&binding->page, page);
  JSCValue* post = jsc_value_new_function(context, "postMessage", G_CALLBACK(postMessage), binding,
                                          freeBinding, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
  JSCValue* handler = jsc_value_new_object(context, nullptr, nullptr);
  defineFixed(handler, "postMessage", post);
  JSCValue* handlers = jsc_value_new_object(context, nullptr, nullptr);
  defineFixed(handlers, zivra::bridge::kHandlerName, handler);
  JSCValue* namespaceObject = jsc_value_new_object(context, nullptr, nullptr);
  defineFixed(namespaceObject, "messageHandlers", handlers);
  JSCValue* global = jsc_context_get_global_object(context);
  defineFixed(global, "webkit", namespaceObject);
  jsc_context_clear_exception(context);
  for (JSCValue* value : {global, namespaceObject, handlers, handler, post}) g_object_unref(value);
  g_object_unref(context);
}

bool insideWebFolder(const char* uri) {
  if (webFolder.empty()) return false;
  gchar* filename = g_filename_from_uri(uri, nullptr, nullptr);
  if (!filename) return false;
  // Resolve "." and ".." and, where the file exists, symbolic links, so a path cannot climb
  // out of the folder by its spelling.
  gchar* canonical = g_canonicalize_filename(filename, nullptr);
  char* real = realpath(canonical, nullptr);
  std::string path = real ? real : canonical;
  free(real);
  g_free(canonical);
  g_free(filename);
  return path.compare(0, webFolder.size(), webFolder) == 0;
}

gboolean sendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0) return FALSE;
  // Returning true cancels the load: the page reads only files of its own folder.
  return insideWebFolder(uri) ? FALSE : TRUE;
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant* data) {
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) {
    webFolder = g_variant_get_string(data, nullptr);
    if (!webFolder.empty() && webFolder.back() != '/') webFolder += '/';
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(windowObjectCleared), nullptr);
}
