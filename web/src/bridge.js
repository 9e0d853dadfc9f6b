// The page's only road to the native side. In a plain browser there is no
// bridge; every call then fails with one Hebrew sentence that the page shows.

export const NO_BRIDGE = "הדף פתוח מחוץ ליישום זיברה, ולכן אין גישה לשמירה, לנתוני שוק ולעוזר. החישובים בתחזית עובדים גם כך.";

export function hasBridge() {
  return typeof window !== "undefined" && !!window.Native && typeof window.Native.call === "function";
}

export async function call(action, payload) {
  if (!hasBridge()) throw new Error(NO_BRIDGE);
  try {
    return await window.Native.call(action, payload);
  } catch (e) {
    const message = e && typeof e.message === "string" && e.message ? e.message : String(e || "הפעולה נכשלה");
    throw new Error(message);
  }
}

// Market and price-index answers are kept for the life of the page, so that
// switching back and forth between plans asks the bridge once per source.
const envelopes = new Map();

export function fetchSource(action, payload, refresh = false) {
  const id = action + ":" + (payload?.symbol ?? "");
  if (!refresh && envelopes.has(id)) return envelopes.get(id);
  const p = call(action, refresh ? { ...payload, refresh: true } : payload);
  envelopes.set(id, p);
  p.catch(() => { if (envelopes.get(id) === p) envelopes.delete(id); });
  return p;
}
