// Turns a chart document of daily bars into month-end values.
//
// A bar belongs to the calendar month of its trading day in the exchange's own
// time zone: a Tokyo close is stamped the previous evening in UTC, and
// exchange-rate bars are stamped near London midnight, which falls on the
// previous UTC day in summer. Reading the month in UTC would move such bars
// into the wrong month at every month edge.

import { monthKey } from "./months.js";

const partsCache = new Map();

function zoneFormatter(timeZone) {
  let f = partsCache.get(timeZone);
  if (f === undefined) {
    try {
      f = new Intl.DateTimeFormat("en-US", { timeZone, year: "numeric", month: "numeric", day: "numeric" });
    } catch {
      f = null;
    }
    partsCache.set(timeZone, f);
  }
  return f;
}

// The (year, month) key of a UTC second in a time zone. Time zones are at most
// 14 hours from UTC, so a bar away from the first and last day of its UTC month
// is in that month everywhere; only bars near an edge ask the time-zone rules.
export function localMonthKey(seconds, timeZone, gmtoffset = 0) {
  const date = new Date(seconds * 1000);
  const day = date.getUTCDate();
  if (day >= 2 && day <= 27) return monthKey(date.getUTCFullYear(), date.getUTCMonth() + 1);
  const f = timeZone ? zoneFormatter(timeZone) : null;
  if (f) {
    let year = 0;
    let month = 0;
    for (const p of f.formatToParts(date)) {
      if (p.type === "year") year = +p.value;
      else if (p.type === "month") month = +p.value;
    }
    if (year && month) return monthKey(year, month);
  }
  const shifted = new Date((seconds + (gmtoffset || 0)) * 1000);
  return monthKey(shifted.getUTCFullYear(), shifted.getUTCMonth() + 1);
}

// Month-end values of a chart document: {keys, values, currency, timeZone,
// series}. adjusted asks for the adjusted close (dividends reinvested); a
// document without one gives the close, and series says which was used
// ("adjclose" or "close"). Only finished months are month-ends: bars of the
// month before, a key (the current month), and later are left out.
export function monthEnds(chart, adjusted, before = Infinity) {
  const result = chart?.chart?.result?.[0];
  if (!result) throw new Error("מסמך נתוני השוק אינו במבנה הצפוי.");
  const meta = result.meta ?? {};
  const ts = result.timestamp ?? [];
  const quote = result.indicators?.quote?.[0] ?? {};
  const adj = result.indicators?.adjclose?.[0]?.adjclose;
  const useAdj = adjusted && Array.isArray(adj) && adj.some((v) => typeof v === "number" && v > 0);
  const source = useAdj ? adj : quote.close ?? [];
  const timeZone = meta.exchangeTimezoneName;
  const order = ts.map((_, i) => i);
  let sorted = true;
  for (let i = 1; i < ts.length; i++) if (ts[i] < ts[i - 1]) { sorted = false; break; }
  if (!sorted) order.sort((a, b) => ts[a] - ts[b]);
  const keys = [];
  const values = [];
  for (const i of order) {
    const v = source[i];
    const t = ts[i];
    if (typeof v !== "number" || !Number.isFinite(v) || v <= 0 || typeof t !== "number") continue;
    const key = localMonthKey(t, timeZone, meta.gmtoffset);
    if (key >= before) continue;
    if (keys.length && keys[keys.length - 1] === key) values[values.length - 1] = v;
    else { keys.push(key); values.push(v); }
  }
  return {
    keys,
    values,
    currency: typeof meta.currency === "string" ? meta.currency : null,
    timeZone: timeZone ?? null,
    series: useAdj ? "adjclose" : "close",
  };
}

// Whether the currency a chart reports is the track's. The chart service
// quotes Tel Aviv in agorot and London in pence: the same currency for a
// plan that uses only the ratios between month-ends.
export function sameCurrency(reported, expected) {
  const minor = { ILA: "ILS", GBp: "GBP", GBX: "GBP" };
  return (minor[reported] ?? reported.toUpperCase()) === expected;
}

// Shekel values: each month-end value times that month's exchange rate
// (shekels per unit of the currency). Months missing from either side drop out.
export function toShekels(series, rate) {
  if (!rate) return { keys: series.keys.slice(), values: series.values.slice() };
  const keys = [];
  const values = [];
  let j = 0;
  for (let i = 0; i < series.keys.length; i++) {
    const k = series.keys[i];
    while (j < rate.keys.length && rate.keys[j] < k) j++;
    if (j < rate.keys.length && rate.keys[j] === k) {
      keys.push(k);
      values.push(series.values[i] * rate.values[j]);
    }
  }
  return { keys, values };
}
