#include "protocol/bridge_script.hpp"

#include <string>

#include "base/messages.hpp"

namespace zivra {

std::string_view bridgeScript() {
  // The sentences go in between the script's parts as JavaScript strings; none holds a quote
  // or a backslash.
  static const std::string script = std::string(R"JS((function () {
  "use strict";
  const pending = new Map();
  let sequence = 0;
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

}  // namespace zivra
