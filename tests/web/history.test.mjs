import { test } from "node:test";
import assert from "node:assert/strict";
import { alignMonths, growthFactors, runHistorical, rollingWindows, percentile } from "../../web/src/history.js";
import { runPlan } from "../../web/src/plan.js";
import { monthKey } from "../../web/src/months.js";

const K0 = monthKey(2000, 1);
const series = (first, values) => ({ keys: values.map((_, i) => first + i), values });
const params = { initial: 0, monthly: 100, depositGrowth: 0, depositFee: 0, balanceFee: 0, taxMode: "exempt" };

test("alignment keeps the common months and carries a value over a gap", () => {
  const price = { keys: [K0, K0 + 1, K0 + 3, K0 + 4], values: [10, 11, 13, 14] };
  const cpi = series(K0 + 1, [100, 101, 102, 103, 104]);
  const a = alignMonths(price, cpi);
  assert.equal(a.first, K0 + 1);
  assert.equal(a.last, K0 + 4);
  assert.deepEqual([...a.price], [11, 11, 13, 14]);
  assert.deepEqual([...a.cpi], [100, 101, 102, 103]);
  // An index that does not overlap the market is not used at all.
  assert.equal(alignMonths(price, series(K0 + 100, [1, 2])).cpi, null);
});

test("a backtest buys at each month's close and values at the end month's close", () => {
  const a = alignMonths(series(K0, [10, 20, 40]), series(K0, [100, 100, 125]));
  const r = runHistorical({ ...params, taxMode: "real25" }, a, K0, K0 + 2);
  // 100 bought at 10 and 100 bought at 20, both valued at 40.
  assert.equal(r.balance, 400 + 200);
  assert.equal(r.contributed, 200);
  assert.equal(r.realBalance, 600 / 1.25);
  assert.equal(r.tax, 0.25 * (600 - 250));
  // A period asked beyond the data is cut to it.
  const cut = runHistorical(params, a, K0 - 5, K0 + 10);
  assert.deepEqual([cut.startKey, cut.endKey], [K0, K0 + 2]);
  assert.equal(runHistorical(params, a, K0 + 2, K0 + 2), null);
});

test("rolling windows cover every start month and summarise the real outcome", () => {
  // Prices: a crash in the middle; flat price index except one inflationary jump.
  const prices = [10, 11, 12, 6, 7, 9, 12, 13];
  const cpi = [100, 100, 100, 100, 120, 120, 120, 120];
  const a = alignMonths(series(K0, prices), series(K0, cpi));
  const g = growthFactors(a);
  const n = 3;
  const w = rollingWindows(params, a, n, g);
  assert.equal(w.count, prices.length - n);
  assert.deepEqual(w.starts, [0, 1, 2, 3, 4].map((i) => K0 + i));
  // Each window equals a plan run on its own months.
  for (let o = 0; o < w.count; o++) {
    const own = runPlan(params, g, a.cpi, o, n);
    assert.ok(Math.abs(w.nets[o] - own.realNet) < 1e-9);
    assert.ok(Math.abs(w.costs[o] - own.realContributed) < 1e-9);
  }
  const sorted = [...w.nets].sort((x, y) => x - y);
  assert.equal(w.worst.value, sorted[0]);
  assert.equal(w.best.value, sorted[sorted.length - 1]);
  assert.equal(w.worst.start, K0, "the window that buys all the way into the crash is worst");
  const lost = [...w.nets].filter((v, i) => v < w.costs[i]).length;
  assert.equal(w.lossShare, lost / w.count);
  assert.ok(w.lossShare > 0 && w.lossShare < 1);
  assert.ok(w.p10 <= w.p50 && w.p50 <= w.p90);
  assert.equal(rollingWindows(params, a, prices.length, g), null);
});

test("without a price index the windows are judged in nominal shekels", () => {
  const a = alignMonths(series(K0, [10, 9, 8, 12]), null);
  const w = rollingWindows(params, a, 2);
  assert.equal(w.real, false);
  assert.deepEqual([...w.costs], [200, 200]);
  assert.equal(w.lossShare, 0.5);
});

test("percentiles interpolate between ranks", () => {
  const s = Float64Array.from([1, 2, 3, 4, 5]);
  assert.deepEqual([0, 0.1, 0.5, 0.9, 1].map((q) => percentile(s, q)), [1, 1.4, 3, 4.6, 5]);
  assert.ok(Number.isNaN(percentile([], 0.5)));
});
