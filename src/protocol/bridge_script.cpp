#include "protocol/bridge_script.hpp"

#include <string>

#include "base/json.hpp"
#include "base/messages.hpp"

namespace zivra {
namespace {

// Where the kept answer goes: the plain bridge keeps none.
constexpr std::string_view kKeptSlot = "/*kept*/null";

std::string_view scriptWithSlot() {
  // The sentences go in between the script's parts as JavaScript strings; none holds a quote
  // or a backslash.
  static const std::string script = std::string(R"JS((function () {
  "use strict";
  const pending = new Map();
  let sequence = 0;
  // A function that gives the reply's arguments of the state read as the window opened, or
  // null: used once, for the first loadState, and dropped by a save, which makes it stale.
  let kept = /*kept*/null;
  const define = (name, value) => Object.defineProperty(window, name, {
    value: value, writable: false, configurable: false, enumerable: false
  });
  define("__zivraResolve", function (id, ok, value) {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    clearTimeout(entry.timer);
    if (ok) entry.resolve(value);
    else entry.reject(new Error(value || ")JS") +
                                    messages::operationFailed + R"JS("));
  });
  define("Native", Object.freeze({
    call: function (action, payload = {}) {
      if (action === "saveState") kept = null;
      if (action === "loadState" && kept) {
        const answer = kept();
        kept = null;
        return answer[1] ? Promise.resolve(answer[2])
                         : Promise.reject(new Error(answer[2] || ")JS" +
                                    messages::operationFailed +
                                    R"JS("));
      }
      return new Promise(function (resolve, reject) {
        sequence += 1;
        const id = String(sequence);
        const timer = setTimeout(function () {
          pending.delete(id);
          reject(new Error(")JS" + messages::operationLate +
                                    R"JS("));
        }, 180000);
        pending.set(id, { resolve: resolve, reject: reject, timer: timer });
        try {
          window.webkit.messageHandlers.zivra.postMessage({ id: id, action: action, payload: payload });
        } catch (error) {
          clearTimeout(timer);
          pending.delete(id);
          reject(error);
        }
      });
    }
  }));
})();
)JS";
  return script;
}

// The bridge with `kept` (a script expression) in its slot.
std::string keeping(std::string_view kept) {
  std::string text(scriptWithSlot());
  return text.replace(text.find(kKeptSlot), kKeptSlot.size(), kept);
}

}  // namespace

std::string_view bridgeScript() {
  static const std::string script = keeping("null");
  return script;
}

std::string bridgeScriptKeeping(std::string_view keptState, std::string_view pageUri) {
  // Only the document this launch loads first takes the answer: a reload after the web
  // process died, or after a save, must read the file as it is then.
  std::string uri;
  if (!json::appendCompact(uri, json::Value(pageUri))) return std::string(bridgeScript());
  std::string kept = R"JS((function () {
    try {
      const entry = performance.getEntriesByType("navigation")[0];
      if (location.href !== )JS" +
                     uri + R"JS( || !entry || entry.type !== "navigate") return null;
    } catch (error) {
      return null;
    }
    return function () { return )JS";
  kept.append(keptState).append("; };\n  })()");
  return keeping(kept);
}

}  // namespace zivra
