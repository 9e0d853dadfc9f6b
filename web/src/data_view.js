// The data panel of a historical plan: where each source came from and how
// fresh it is, or why the backtest cannot be shown.

import { $, el, show } from "./dom.js";
import { fetchedText } from "./format.js";

export function showDataPanel(visible) {
  show($("data-panel"), visible);
}

// While the sources are asked for, the error of the last try goes and the
// summary says that data is on its way.
export function showLoading() {
  $("data-error").hidden = true;
  $("summary-caption").textContent = "טוען נתונים…";
}

// sources: [{what, settled}], settled as Promise.allSettled gives it (or
// nothing while the answer is awaited).
export function renderSources(sources) {
  const list = $("data-sources");
  list.textContent = "";
  for (const s of sources) {
    const li = el("li", null, el("span", { class: "what" }, s.what));
    if (!s.settled) li.append(el("span", { class: "badge" }, "טוען…"));
    else if (s.settled.status === "rejected") li.append(el("span", { class: "badge offline" }, "לא זמין"));
    else {
      const env = s.settled.value;
      li.append(
        el("span", null, env.source ?? ""),
        el("span", null, "עודכן: ", el("bdi", null, fetchedText(env.fetchedAt))),
        env.offline
          ? el("span", { class: "badge offline" }, "אין חיבור · מהשמירה האחרונה")
          : env.cached
            ? el("span", { class: "badge" }, "מהמטמון")
            : el("span", { class: "badge fresh" }, "עודכן עכשיו"),
      );
    }
    list.append(li);
  }
}

export function renderDataError(message) {
  const box = $("data-error");
  box.textContent = "";
  box.append(
    el("strong", null, "לא ניתן להציג חישוב היסטורי. "),
    message,
    el("br"),
    "כשיהיה חיבור לרשת אפשר ללחוץ על ״רענון הנתונים״. בינתיים מצב התחזית עובד כרגיל.",
  );
  box.className = "callout error";
  box.hidden = false;
}
