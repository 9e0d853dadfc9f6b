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
// 14 hours from UTC, so a bar more than that from the edges of its UTC month is
// in that month everywhere; only bars nearer an edge ask the time-zone rules,
// which are slow to ask (a daily series has one such bar a month, not five).
const FARTHEST_ZONE = 14 * 3600;

export function localMonthKey(seconds, timeZone, gmtoffset = 0) {
  const date = new Date(seconds * 1000);
  const year = date.getUTCFullYear();
  const month = date.getUTCMonth();
  const day = date.getUTCDate();
  // Days 2 to 27 are a day or more from either edge; nearer days are measured.
  if (day >= 2 && day <= 27) return monthKey(year, month + 1);
  if (seconds - Date.UTC(year, month, 1) / 1000 >= FARTHEST_ZONE && Date.UTC(year, month + 1, 1) / 1000 - seconds > FARTHEST_ZONE) {
    return monthKey(year, month + 1);
  }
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

// Daily moves beyond these are no market's: a factor within PLAIN of 100
// (or 1/100) is a change of unit (agorot for shekels, pence for pounds), any
// other beyond WILD is an error whose right value cannot be told.
const PLAIN = 1.6;
const WILD = 4;

// Finds the 100-fold unit errors of a run of daily values (bars in time
// order): each bar is given the unit level that the jumps before it lead to,
// and the level of the last bar, the one the service quotes now, is taken as
// right. Returns the repaired values, the runs repaired as {from, to, factor}
// (seconds of the first and last bar, and what they were multiplied by), and
// the wild jumps as {from, to, ratio} (the bars on either side).
export function unitErrors(times, values) {
  const levels = new Array(values.length).fill(0);
  const jumps = [];
  for (let i = 1; i < values.length; i++) {
    const r = values[i] / values[i - 1];
    let step = 0;
    if (r >= 100 / PLAIN && r <= 100 * PLAIN) step = 1;
    else if (r <= PLAIN / 100 && r >= 1 / (100 * PLAIN)) step = -1;
    else if (r > WILD || r < 1 / WILD) jumps.push({ from: times[i - 1], to: times[i], ratio: r, at: i });
    levels[i] = levels[i - 1] + step;
  }
  const right = levels[levels.length - 1] ?? 0;
  const repaired = values.slice();
  const repairs = [];
  for (let i = 0; i < values.length; i++) {
    if (levels[i] === right) continue;
    const factor = 100 ** (right - levels[i]);
    repaired[i] = values[i] * factor;
    const open = repairs[repairs.length - 1];
    if (open && open.end === i - 1 && open.factor === factor) { open.to = times[i]; open.end = i; }
    else repairs.push({ from: times[i], to: times[i], factor, end: i });
  }
  for (const r of repairs) delete r.end;
  return { values: repaired, repairs, jumps };
}

// Whether the last bars are of a session that had not closed when the
// document was fetched (fetchedAt, seconds): the chart service stamps the
// running session's bar at its latest trade, so its close is only a price of
// the day. The session is the document's current trading period; without
// one, a last bar stamped at the latest trade (regularMarketTime) rather
// than at an opening time is the running session's. Answers the index of the
// first such bar (times.length when there is none).
function liveFrom(meta, times, fetchedAt) {
  const regular = meta?.currentTradingPeriod?.regular;
  const start = regular?.start;
  const end = regular?.end;
  if (typeof start === "number" && typeof end === "number") {
    if (typeof fetchedAt !== "number" || !(fetchedAt < end)) return times.length;
    let i = times.length;
    while (i > 0 && times[i - 1] >= start) i--;
    return i;
  }
  const last = meta?.regularMarketTime;
  let i = times.length;
  while (typeof last === "number" && i > 0 && times[i - 1] === last) i--;
  return i;
}

// Month-end values of a chart document: {keys, values, currency, timeZone,
// series, repairs, jumps, cutBefore, liveMonth}. adjusted asks for the
// adjusted close (dividends reinvested); a document without one gives the
// close, and series says which was used ("adjclose" or "close"). Only
// finished months are month-ends: bars of the month before (a key, the
// current month) and later are left out, and so is the month of a bar whose
// session was still running at fetchedAt (seconds; liveMonth names it). The
// daily values are first put right where they switch unit (repairs, as in
// unitErrors); before the last wild jump nothing is used (jumps lists them,
// cutBefore is the first bar kept).
export function monthEnds(chart, adjusted, before = Infinity, fetchedAt = null) {
  const result = chart?.chart?.result?.[0];
  if (!result) {
    const said = chart?.chart?.error;
    const why = said && typeof said === "object" && typeof (said.description ?? said.code) === "string"
      ? ` השירות השיב: ${String(said.description ?? said.code).slice(0, 120)}.`
      : "";
    throw new Error("מסמך נתוני השוק אינו במבנה הצפוי." + why);
  }
  const meta = result.meta ?? {};
  const ts = result.timestamp ?? [];
  const quote = result.indicators?.quote?.[0] ?? {};
  const adj = result.indicators?.adjclose?.[0]?.adjclose;
  const useAdj = adjusted && Array.isArray(adj) && adj.some((v) => typeof v === "number" && v > 0);
  const source = useAdj ? adj : quote.close ?? [];
  const timeZone = meta.exchangeTimezoneName;
  let sorted = true;
  for (let i = 1; i < ts.length; i++) if (ts[i] < ts[i - 1]) { sorted = false; break; }
  // Bars in time order, as the service sends them, need no list of their order.
  const order = sorted ? null : ts.map((_, i) => i).sort((a, b) => ts[a] - ts[b]);
  const times = [];
  const daily = [];
  for (let j = 0; j < ts.length; j++) {
    const i = order ? order[j] : j;
    const v = source[i];
    const t = ts[i];
    if (typeof v !== "number" || !Number.isFinite(v) || v <= 0 || typeof t !== "number") continue;
    times.push(t);
    daily.push(v);
  }
  const live = liveFrom(meta, times, fetchedAt);
  let liveMonth = null;
  if (live < times.length) {
    liveMonth = localMonthKey(times[live], timeZone, meta.gmtoffset);
    before = Math.min(before, liveMonth);
    times.length = live;
    daily.length = live;
  }
  const units = unitErrors(times, daily);
  const cut = units.jumps.length ? units.jumps[units.jumps.length - 1].at : 0;
  const keys = [];
  const values = [];
  for (let i = cut; i < times.length; i++) {
    const key = localMonthKey(times[i], timeZone, meta.gmtoffset);
    if (key >= before) continue;
    const v = units.values[i];
    if (keys.length && keys[keys.length - 1] === key) values[values.length - 1] = v;
    else { keys.push(key); values.push(v); }
  }
  return {
    keys,
    values,
    currency: typeof meta.currency === "string" ? meta.currency : null,
    timeZone: timeZone ?? null,
    series: useAdj ? "adjclose" : "close",
    repairs: units.repairs.filter((r) => cut === 0 || r.from >= times[cut]),
    jumps: units.jumps.map(({ from, to, ratio }) => ({ from, to, ratio })),
    cutBefore: cut > 0 ? times[cut] : null,
    liveMonth,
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
