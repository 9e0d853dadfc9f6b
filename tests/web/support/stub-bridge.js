// A stand-in for the native bridge, for looking at the page and measuring it
// outside the application. It answers every action of the page the way the
// native side does, from synthetic data and an in-memory state. Options come
// from window.__stubOptions set before this script: {offline, noData, noCpi,
// noKey, delay, state, preload: symbols to make up front, importText,
// loadError: the message loadState fails with}. Setting window.__stubSaveError
// makes saveState fail with that message until it is cleared.
(function () {
  "use strict";
  const opts = window.__stubOptions || {};
  const S = globalThis.ZivraSynthetic;
  const SYMBOLS = ["^GSPC", "^NDX", "^TA125.TA", "^N225", "^FTSE", "^FCHI", "^GDAXI", "^SSMI", "^GSPTSE", "^AXJO", "^STOXX50E",
    "SPY", "QQQ", "ACWI", "VT", "ILS=X", "JPYILS=X", "GBPILS=X", "EURILS=X", "CHFILS=X", "CADILS=X", "AUDILS=X"];
  const fetchedAt = new Date(Date.now() - 3 * 3600 * 1000).toISOString().replace(/\.\d+Z$/, "Z");
  let saved = opts.state ?? JSON.parse(sessionStorage.getItem("zivra-stub-state") || "{}");
  let key = !opts.noKey;
  // Documents are kept as JSON text, as the native reply carries them, and
  // made before the page's scripts run so that answers cost only the parse.
  const charts = new Map();
  const chartText = (symbol) => {
    if (!charts.has(symbol)) charts.set(symbol, JSON.stringify(S.chart(symbol)));
    return charts.get(symbol);
  };
  let cpiText = null;
  for (const symbol of opts.preload || []) chartText(symbol);
  if (opts.preload) cpiText = JSON.stringify(S.cpi());
  window.__stubCalls = [];

  function fail(message) {
    throw new Error(message);
  }

  const handlers = {
    loadState: () => (opts.loadError ? fail(opts.loadError) : saved),
    saveState: (p) => {
      if (!p || typeof p.state !== "object" || Array.isArray(p.state)) fail("חסר מידע לשמירה.");
      if (window.__stubSaveError) fail(window.__stubSaveError);
      saved = JSON.parse(JSON.stringify(p.state));
      sessionStorage.setItem("zivra-stub-state", JSON.stringify(saved));
      return { ok: true };
    },
    keyStatus: () => ({ configured: key }),
    configureKey: () => { key = true; return { configured: true }; },
    removeKey: () => { key = false; return { configured: false }; },
    models: () => {
      if (!key) fail("לא נמצא מפתח Claude זמין במחזיק המפתחות. יש להגדיר מפתח בלשונית העוזר.");
      return { data: [{ id: "claude-sonnet-4-5", display_name: "Claude Sonnet 4.5", type: "model" }, { id: "claude-haiku-4-5", display_name: "Claude Haiku 4.5", type: "model" }], has_more: false };
    },
    chat: (p) => {
      if (!key) fail("לא נמצא מפתח Claude זמין במחזיק המפתחות. יש להגדיר מפתח בלשונית העוזר.");
      const last = p.messages[p.messages.length - 1];
      window.__lastChat = p;
      return { text: `לפי הסיכום שעל המסך, במצב ${p.context.modeName} יישארו לך אחרי מס כ־${p.context.summary?.net ?? "?"} ₪.\nשאלת: ${last.content}\n<b>זה טקסט, לא HTML</b>`, usage: { input_tokens: 1234, output_tokens: 87 }, model: p.model };
    },
    history: (p) => {
      if (!p || !SYMBOLS.includes(p.symbol)) fail("סמל השוק אינו נתמך.");
      if (opts.noData) fail("נתוני Yahoo Finance אינם זמינים כרגע. אין נתונים שמורים לסמל זה. יש לבדוק רשת ולנסות שוב.");
      return { data: JSON.parse(chartText(p.symbol)), fetchedAt, cached: !p.refresh, offline: !!opts.offline, source: "Yahoo Finance" };
    },
    cpi: (p) => {
      if (opts.noCpi) fail("נתוני מדד המחירים לצרכן של הלמ״ס אינם זמינים או שהסדרה שהתקבלה חלקית. אין נתוני מדד תקינים שמורים. יש לרענן כשיש חיבור רשת.");
      if (cpiText === null) cpiText = JSON.stringify(S.cpi());
      return { data: JSON.parse(cpiText), fetchedAt, cached: !p?.refresh, offline: !!opts.offline, source: "הלמ״ס · מדד המחירים לצרכן 120010" };
    },
    exportCSV: (p) => {
      if (!p || typeof p.content !== "string") fail("קובץ הייצוא גדול מדי או אינו תקין.");
      window.__lastExport = p;
      return { saved: true, path: "/home/user/" + (p.filename || "זיברה.csv") };
    },
    importCSV: () => opts.importText !== undefined ? { content: opts.importText, filename: "actual.csv" } : { cancelled: true },
    print: () => ({ ok: true }),
    announce: (p) => (typeof p?.text === "string" && [...p.text].length <= 1000 ? { ok: true } : fail("המידע אינו בפורמט תקין.")),
    openURL: (p) => (/^https:\/\//.test(p?.url ?? "") ? { ok: true } : fail("אפשר לפתוח קישורי HTTPS תקינים בלבד.")),
  };

  const call = (action, payload) => {
    payload = payload === undefined ? {} : payload;
    window.__stubCalls.push({ action, payload });
    return new Promise((resolve, reject) => {
      setTimeout(() => {
        try {
          const h = Object.hasOwn(handlers, action) ? handlers[action] : () => fail("הפעולה אינה נתמכת.");
          const value = h(payload);
          resolve(action === "history" || action === "cpi" ? value : JSON.parse(JSON.stringify(value)));
        } catch (e) {
          reject(new Error(e.message || "הפעולה נכשלה"));
        }
      }, opts.delay ?? 1);
    });
  };
  Object.defineProperty(window, "Native", { value: Object.freeze({ call }), writable: false, configurable: false });
  // The application's web process gives the page its message handler; the page looks for it.
  window.webkit = { messageHandlers: { zivra: { postMessage() {} } } };
})();
