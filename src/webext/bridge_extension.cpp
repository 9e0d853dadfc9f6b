// The web-process half of the bridge. WebKitGTK's UI-process message signal does not say which
// frame sent a message, so the bridge's entry point lives here instead: every frame gets its
// own `window.webkit.messageHandlers.zivra.postMessage`, a native function bound to that frame
// by the engine when the frame's global object is made. A message is tagged with what the
// engine knows of that frame (main frame or not, its URI) and sent to the view; nothing the
// page writes can change those facts. The same module limits file loads to the web folder.

#include <webkit/webkit-web-process-extension.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/unique_handle.hpp"
#include "linux/glib_handles.hpp"
#include "webext/bridge_protocol.hpp"

namespace {

using zivra::GCharPtr;
using zivra::GObjectPtr;
// A path the C library allocated.
using MallocPath = zivra::UniqueHandle<char, ::free>;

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

// The page's postMessage, made once per frame from intrinsics taken before any script of the
// page runs. It writes the body as JSON itself instead of leaving it to the engine's plain
// conversion, which would turn NaN and the infinities into null, a date into text and drop
// functions: a state holding them would be saved changed and answered as saved. Such a
// value, and a string or key holding a lone surrogate (which has no UTF-8 form), is written
// as a number too large for a double; the view reads that as infinity, which no writer and
// no representability check accepts, so the call is refused with the data's sentence. A
// member whose value is undefined is left out, as JSON leaves it out. A body that cannot be
// written at all (a cycle), and one nested deeper than the view reads a message, is refused at
// once with the same sentence: the view would drop it, and the call would wait out its time.
// So is a message of more bytes than the view reads, with the sentence its action gives a
// payload too large (a state, an export) or else the same one.
constexpr const char* kPostMessageFactory = R"js(
(function (send) {
  "use strict";
  const stringify = JSON.stringify;
  const finite = Number.isFinite;
  const bound = (method) => Function.prototype.call.bind(method);
  const tagOf = bound(Object.prototype.toString);
  const replaceAll = bound(String.prototype.replaceAll);
  const replace = bound(String.prototype.replace);
  const codeAt = bound(String.prototype.charCodeAt);
  const test = bound(RegExp.prototype.test);
  const loneSurrogate = /\p{Cs}/u;
  const loneSurrogates = /\p{Cs}/gu;
  const wellFormed = String.prototype.isWellFormed
    ? bound(String.prototype.isWellFormed)
    : (text) => !test(loneSurrogate, text);
  const repaired = (text) => replace(text, loneSurrogates, "\uFFFD");
  const keysOf = Object.keys;
  const isArray = Array.isArray;
  const emptyObject = () => Object.create(null);
  const Refusal = Error;
  const MARK = "\uDEAD";
  const MARKED = '"\\udead"';
  const WRITTEN_MARK = "1e999";
  const MAX_DEPTH = @MAX_DEPTH@;
  const MAX_BYTES = @MAX_BYTES@;
  const TOO_LARGE = Object.create(null);
  TOO_LARGE.saveState = "@STATE_TOO_LARGE@";
  TOO_LARGE.exportCSV = "@EXPORT_REJECTED@";
  // The UTF-8 bytes of a text without lone surrogates: each half of a pair counts two.
  const utf8Size = (text) => {
    let bytes = text.length;
    for (let i = 0; i < text.length; i++) {
      const c = codeAt(text, i);
      if (c >= 0x80) bytes += c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? 1 : 2;
    }
    return bytes;
  };
  // A text of more units than the bound has more bytes, one of a third of it or fewer not:
  // a unit is one to three bytes.
  const tooLong = (text) =>
    text.length > MAX_BYTES || (text.length > MAX_BYTES / 3 && utf8Size(text) > MAX_BYTES);
  const tooLarge = (body) => {
    let action;
    try {
      action = body.action;
    } catch (error) {
      action = undefined;
    }
    return (typeof action === "string" && TOO_LARGE[action]) || "@INVALID_DATA@";
  };
  // The deepest level of arrays and objects in JSON text, strings skipped.
  const depthOf = (text) => {
    let depth = 0;
    let deepest = 0;
    let inString = false;
    for (let i = 0; i < text.length; i++) {
      const c = codeAt(text, i);
      if (inString) {
        if (c === 92) i++;
        else if (c === 34) inString = false;
      } else if (c === 34) {
        inString = true;
      } else if (c === 91 || c === 123) {
        if (++depth > deepest) deepest = depth;
      } else if (c === 93 || c === 125) {
        depth--;
      }
    }
    return deepest;
  };
  const noJsonForm = (value) => {
    const kind = typeof value;
    return kind === "function" || kind === "symbol" || kind === "bigint" ||
           (kind === "number" && !finite(value)) ||
           (kind === "object" && value !== null && tagOf(value) === "[object Date]");
  };
  return function postMessage(body) {
    let marked = false;
    const mark = () => { marked = true; return MARK; };
    const withRepairedKeys = (object, keys) => {
      const copy = emptyObject();
      for (let i = 0; i < keys.length; i++) {
        const key = keys[i];
        if (wellFormed(key)) copy[key] = object[key];
        else copy[repaired(key)] = mark();
      }
      return copy;
    };
    function replacer(key, value) {
      if (noJsonForm(this[key]) || noJsonForm(value)) return mark();
      if (typeof value === "string") {
        if (wellFormed(value)) return value;
        // The call's own id and action name are repaired so that the call is still answered.
        return this === body && (key === "id" || key === "action") ? repaired(value) : mark();
      }
      if (typeof value === "object" && value !== null && !isArray(value)) {
        const keys = keysOf(value);
        for (let i = 0; i < keys.length; i++) {
          if (!wellFormed(keys[i])) return withRepairedKeys(value, keys);
        }
      }
      return value;
    }
    let text;
    try {
      text = stringify(body, replacer);
    } catch (error) {
      throw new Refusal("@INVALID_DATA@");
    }
    if (text === undefined) text = "null";
    if (marked) text = replaceAll(text, MARKED, WRITTEN_MARK);
    if (tooLong(text)) throw new Refusal(tooLarge(body));
    // Fewer characters than twice the limit cannot nest beyond it.
    if (text.length > 2 * MAX_DEPTH && depthOf(text) > MAX_DEPTH) {
      throw new Refusal("@INVALID_DATA@");
    }
    send(text);
  };
})
)js";

// The factory with the bounds of a message and the refusals' sentences written in.
std::string factorySource() {
  std::string source = kPostMessageFactory;
  const std::pair<std::string, std::string> marks[] = {
      {"@MAX_DEPTH@", std::to_string(zivra::limits::kMaxMessageDepth)},
      {"@MAX_BYTES@", std::to_string(zivra::limits::kMaxMessageBytes)},
      {"@INVALID_DATA@", zivra::messages::invalidData},
      {"@STATE_TOO_LARGE@", zivra::messages::stateTooLarge},
      {"@EXPORT_REJECTED@", zivra::csvMessages::exportRejected},
  };
  for (const auto& [mark, text] : marks) {
    for (auto at = source.find(mark); at != std::string::npos; at = source.find(mark, at)) {
      source.replace(at, mark.size(), text);
    }
  }
  return source;
}

// Sends one message's JSON text to the view, tagged with the engine's facts of its frame.
void sendMessage(const char* json, gpointer data) {
  auto* binding = static_cast<FrameBinding*>(data);
  const GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame)));
  const GObjectPtr<WebKitWebPage> page(static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page)));
  if (!frame || !page) return;
  const char* uri = webkit_frame_get_uri(frame.get());
  // Both floating: the message takes the parameters, and the send takes the message.
  GVariant* parameters =
      g_variant_new(zivra::bridge::kMessageFormat, json ? json : "null",
                    static_cast<gboolean>(webkit_frame_is_main_frame(frame.get())), uri);
  WebKitUserMessage* message = webkit_user_message_new(zivra::bridge::kMessageName, parameters);
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, nullptr, nullptr);
}

// Defines a read-only, non-configurable data property.
void defineFixed(JSCValue* object, const char* name, JSCValue* value) {
  jsc_value_object_define_property_data(object, name, JSC_VALUE_PROPERTY_ENUMERABLE, value);
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                         gpointer) {
  // Every value below is a reference of our own, let go of in the reverse order of its making.
  const GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  auto* binding = new FrameBinding;
  g_weak_ref_init(&binding->frame, frame);
  g_weak_ref_init(&binding->page, page);
  const GObjectPtr<JSCValue> send(
      jsc_value_new_function(context.get(), "send", G_CALLBACK(sendMessage), binding, freeBinding,
                             G_TYPE_NONE, 1, G_TYPE_STRING));
  static const std::string source = factorySource();
  const GObjectPtr<JSCValue> factory(jsc_context_evaluate(context.get(), source.c_str(), -1));
  const GObjectPtr<JSCValue> post(
      jsc_value_function_call(factory.get(), JSC_TYPE_VALUE, send.get(), G_TYPE_NONE));
  const GObjectPtr<JSCValue> handler(jsc_value_new_object(context.get(), nullptr, nullptr));
  defineFixed(handler.get(), "postMessage", post.get());
  const GObjectPtr<JSCValue> handlers(jsc_value_new_object(context.get(), nullptr, nullptr));
  defineFixed(handlers.get(), zivra::bridge::kHandlerName, handler.get());
  const GObjectPtr<JSCValue> namespaceObject(jsc_value_new_object(context.get(), nullptr, nullptr));
  defineFixed(namespaceObject.get(), "messageHandlers", handlers.get());
  const GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  defineFixed(global.get(), "webkit", namespaceObject.get());
  jsc_context_clear_exception(context.get());
}

bool insideWebFolder(const char* uri) {
  if (webFolder.empty()) return false;
  const GCharPtr filename(g_filename_from_uri(uri, nullptr, nullptr));
  if (!filename) return false;
  // Resolve "." and ".." and, where the file exists, symbolic links, so a path cannot climb
  // out of the folder by its spelling.
  const GCharPtr canonical(g_canonicalize_filename(filename.get(), nullptr));
  const MallocPath real(realpath(canonical.get(), nullptr));
  const std::string path = real ? real.get() : canonical.get();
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
  // The message is floating, and the send takes it.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(zivra::bridge::kReadyMessageName, nullptr), nullptr, nullptr,
      nullptr);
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
