import { test } from "node:test";
import assert from "node:assert/strict";
import { monthEnds, toShekels, localMonthKey } from "../../web/src/plan/market.js";
import { chainCPI } from "../../web/src/plan/cpi.js";
import { monthKey, keyToText } from "../../web/src/plan/months.js";

const sec = (iso) => Date.parse(iso) / 1000;
const texts = (keys) => keys.map(keyToText);

function chart({ zone, times, close, adj, currency = "USD" }) {
  return {
    chart: {
      result: [{
        meta: { exchangeTimezoneName: zone, gmtoffset: 0, currency },
        timestamp: times.map(sec),
        indicators: { quote: [{ close }], adjclose: [{ adjclose: adj ?? close }] },
      }],
    },
  };
}

test("a bar belongs to the month of its trading day in the exchange's time zone", () => {
  const cases = [
    // Exchange-rate bars stamped at London midnight: 23:00 UTC in summer is the next day.
    ["2023-05-31T23:00:00Z", "Europe/London", "2023-06"],
    ["2023-01-31T00:00:00Z", "Europe/London", "2023-01"],
    // Tokyo closes at 06:00 UTC: the first trading day of March is still March.
    ["2023-03-01T06:00:00Z", "Asia/Tokyo", "2023-03"],
    ["2023-02-28T15:30:00Z", "Asia/Tokyo", "2023-03"],
    // New York at 21:00 UTC on the last day stays in its month.
    ["2023-06-30T20:00:00Z", "America/New_York", "2023-06"],
    ["2023-12-31T23:30:00Z", "Asia/Jerusalem", "2024-01"],
  ];
  for (const [iso, zone, month] of cases) assert.equal(keyToText(localMonthKey(sec(iso), zone)), month, `${iso} ${zone}`);
  // An unknown zone falls back on the document's offset.
  assert.equal(keyToText(localMonthKey(sec("2023-05-31T23:00:00Z"), "Nowhere/City", 3600)), "2023-06");
});

test("every hour around a month's edges is in the month the zone's own calendar gives", () => {
  // The oracle is the zone's calendar itself, asked for every hour.
  const zones = ["Asia/Jerusalem", "America/New_York", "Europe/London", "Asia/Tokyo", "Pacific/Kiritimati", "Pacific/Pago_Pago", "Etc/GMT+12", "UTC"];
  const edges = ["2023-03-01T00:00:00Z", "2023-03-31T00:00:00Z", "2024-02-29T00:00:00Z", "2024-12-31T00:00:00Z"];
  for (const zone of zones) {
    const calendar = new Intl.DateTimeFormat("en-CA", { timeZone: zone, year: "numeric", month: "2-digit" });
    for (const edge of edges) {
      for (let hour = -40; hour <= 40; hour++) {
        const at = sec(edge) + hour * 3600;
        const parts = Object.fromEntries(calendar.formatToParts(new Date(at * 1000)).map((p) => [p.type, p.value]));
        assert.equal(keyToText(localMonthKey(at, zone)), `${parts.year}-${parts.month}`, `${zone} ${new Date(at * 1000).toISOString()}`);
      }
    }
  }
});

test("month-end values take the last bar of each local month and skip nulls", () => {
  const doc = chart({
    zone: "Europe/London",
    times: ["2023-05-30T23:00:00Z", "2023-05-31T23:00:00Z", "2023-06-29T23:00:00Z", "2023-06-30T23:00:00Z", "2023-07-31T23:00:00Z"],
    // 31 May 23:00 UTC is 1 June in London; the last June bar is null.
    close: [3.70, 3.72, 3.60, null, 3.55],
  });
  const m = monthEnds(doc, false);
  assert.deepEqual(texts(m.keys), ["2023-05", "2023-06", "2023-08"]);
  assert.deepEqual(m.values, [3.70, 3.60, 3.55]);
  assert.equal(m.currency, "USD");
});

test("bars sent out of time order give the month-ends of the same bars in order", () => {
  const bars = [
    ["2023-05-30T23:00:00Z", 3.70], ["2023-05-31T23:00:00Z", 3.72], ["2023-06-29T23:00:00Z", 3.60],
    ["2023-06-30T23:00:00Z", null], ["2023-07-31T23:00:00Z", 3.55],
  ];
  const shuffled = [bars[3], bars[0], bars[4], bars[2], bars[1]];
  const of = (list) => monthEnds(chart({ zone: "Europe/London", times: list.map((b) => b[0]), close: list.map((b) => b[1]) }), false);
  const inOrder = of(bars);
  const outOfOrder = of(shuffled);
  assert.deepEqual(texts(outOfOrder.keys), ["2023-05", "2023-06", "2023-08"]);
  assert.deepEqual(outOfOrder.keys, inOrder.keys);
  assert.deepEqual(outOfOrder.values, inOrder.values);
});

test("funds use the adjusted close, price indices the close", () => {
  const doc = chart({ zone: "America/New_York", times: ["2020-01-31T21:00:00Z", "2020-02-28T21:00:00Z"], close: [100, 110], adj: [90, 101] });
  assert.deepEqual(monthEnds(doc, true).values, [90, 101]);
  assert.deepEqual(monthEnds(doc, false).values, [100, 110]);
  assert.throws(() => monthEnds({ chart: { result: [] } }, false), /מבנה/);
});

test("shekel conversion multiplies each month by that month's rate and drops unmatched months", () => {
  const k = (y, m) => monthKey(y, m);
  const index = { keys: [k(2020, 1), k(2020, 2), k(2020, 3), k(2020, 5)], values: [100, 110, 120, 130] };
  const rate = { keys: [k(2019, 12), k(2020, 1), k(2020, 3), k(2020, 4), k(2020, 5)], values: [3.5, 3.4, 3.6, 3.7, 3.5] };
  const ils = toShekels(index, rate);
  assert.deepEqual(texts(ils.keys), ["2020-01", "2020-03", "2020-05"]);
  assert.deepEqual(ils.values.map((v) => Math.round(v * 100) / 100), [340, 432, 455]);
  // A track already in shekels is unchanged.
  assert.deepEqual(toShekels(index, null).values, index.values);
});

// Newest first, three bases, as the bureau answers with coefficients: 2021
// on base B, late 2020 on base A, older months on base Z; each month lists its
// value on every older base with the coefficient to it.
function cbs() {
  const on = (base, value, older) => ({ currBase: { baseDesc: base, value }, prevBase: older.map(([b, coeff]) => ({ coeff, baseDesc: b, value: Math.round(value * coeff * 10) / 10 })) });
  const date = [
    { year: 2021, month: 2, ...on("B", 101.0, [["A", 2], ["Z", 4]]) },
    { year: 2021, month: 1, percent: 0.5, ...on("B", 100.5, [["A", 2], ["Z", 4]]) },
    { year: 2020, month: 12, ...on("A", 200.0, [["Z", 2]]) },
    { year: 2020, month: 11, ...on("A", 198.0, [["Z", 2]]) },
    { year: 2020, month: 10, ...on("Z", "392.0", []) },
  ];
  return { month: [{ code: "120010", date }], paging: { last_page: 1 } };
}

test("CBS months are chained onto the newest base with the prevBase coefficients", () => {
  const s = chainCPI(cbs());
  assert.deepEqual(texts(s.keys), ["2020-10", "2020-11", "2020-12", "2021-01", "2021-02"]);
  assert.equal(s.base, "B");
  const r = (x) => Math.round(x * 1e6) / 1e6;
  // On Z: 392, 396, 400, 402, 404; read on B, a quarter of that.
  assert.deepEqual(s.values.map(r), [98, 99, 100, 100.5, 101]);
  // Ratios across a base change are the true price changes.
  assert.equal(r(s.values[3] / s.values[2]), 1.005);
});

test("a base change without a coefficient uses the monthly change, else the older months are left out", () => {
  const doc = cbs();
  for (const e of doc.month[0].date) e.prevBase = null;
  const s = chainCPI(doc);
  const r = (x) => Math.round(x * 1e6) / 1e6;
  // December is January stepped back by 0.5%; Z to A has no percent to link it.
  assert.deepEqual(texts(s.keys), ["2020-11", "2020-12", "2021-01", "2021-02"]);
  assert.deepEqual(s.values.map(r), [99, 100, 100.5, 101]);
  assert.deepEqual(texts(s.byPercent), ["2021-01"]);
  assert.equal(keyToText(s.unlinkedBefore), "2020-11");
  const noPct = cbs();
  for (const e of noPct.month[0].date) { e.prevBase = null; e.percent = null; }
  assert.deepEqual(texts(chainCPI(noPct).keys), ["2021-01", "2021-02"]);
  assert.throws(() => chainCPI({ month: [{ code: 120011, date: [] }] }), /120010/);
});
