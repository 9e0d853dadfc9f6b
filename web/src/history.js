// Historical backtests on month-end shekel prices, deflated by the CBS index.

import { runPlan } from "./plan.js";

// Lays the shekel prices and the price index on one dense run of months.
// A month missing inside a series keeps the previous value (no growth, no
// inflation that month), so a gap never shifts later months. When the index
// covers part of the market history, only the common months are kept, so that
// every window of the backtest can be deflated.
export function alignMonths(price, cpi) {
  if (!price.keys.length) return null;
  let first = price.keys[0];
  let last = price.keys[price.keys.length - 1];
  const useCpi = cpi && cpi.keys.length && cpi.keys[0] <= last && cpi.keys[cpi.keys.length - 1] >= first;
  if (useCpi) {
    first = Math.max(first, cpi.keys[0]);
    last = Math.min(last, cpi.keys[cpi.keys.length - 1]);
  }
  const length = last - first + 1;
  if (length < 2) return null;
  return {
    first,
    last,
    price: dense(price, first, length),
    cpi: useCpi ? dense(cpi, first, length) : null,
  };
}

function dense(series, first, length) {
  const out = new Float64Array(length);
  let j = 0;
  let carry = NaN;
  while (j < series.keys.length && series.keys[j] < first) carry = series.values[j++];
  for (let i = 0; i < length; i++) {
    const key = first + i;
    if (j < series.keys.length && series.keys[j] === key) carry = series.values[j++];
    out[i] = carry;
  }
  // A series that starts after `first` cannot happen after alignment, but a
  // leading gap would otherwise poison every ratio.
  const firstKnown = out.findIndex((v) => Number.isFinite(v));
  for (let i = 0; i < firstKnown; i++) out[i] = out[firstKnown];
  return out;
}

export function growthFactors(aligned) {
  const p = aligned.price;
  const g = new Float64Array(p.length - 1);
  for (let i = 0; i < g.length; i++) g[i] = p[i + 1] / p[i];
  return g;
}

// One backtest from startKey to endKey: deposits at the closes of the months
// from the start up to the month before the end, valued at the end's close.
export function runHistorical(params, aligned, startKey, endKey, growth = growthFactors(aligned)) {
  const s = Math.max(startKey, aligned.first);
  const e = Math.min(endKey, aligned.last);
  if (e - s < 1) return null;
  const result = runPlan(params, growth, aligned.cpi, s - aligned.first, e - s, true);
  return { ...result, startKey: s, endKey: e };
}

// Every window of n months that the data allow, by start month, and a summary.
// A window "lost" when what remains after tax buys less than the deposits did.
export function rollingWindows(params, aligned, n, growth = growthFactors(aligned)) {
  const count = aligned.price.length - n;
  if (n < 1 || count < 1) return null;
  const real = aligned.cpi !== null;
  const starts = new Array(count);
  const nets = new Float64Array(count);
  const costs = new Float64Array(count);
  let losses = 0;
  for (let o = 0; o < count; o++) {
    const r = runPlan(params, growth, aligned.cpi, o, n, false);
    starts[o] = aligned.first + o;
    nets[o] = real ? r.realNet : r.net;
    costs[o] = real ? r.realContributed : r.contributed;
    if (nets[o] < costs[o]) losses++;
  }
  const sorted = Float64Array.from(nets).sort();
  let worst = 0;
  let best = 0;
  for (let o = 1; o < count; o++) {
    if (nets[o] < nets[worst]) worst = o;
    if (nets[o] > nets[best]) best = o;
  }
  return {
    months: n,
    real,
    starts,
    nets,
    costs,
    count,
    worst: { start: starts[worst], value: nets[worst] },
    best: { start: starts[best], value: nets[best] },
    p10: percentile(sorted, 0.1),
    p50: percentile(sorted, 0.5),
    p90: percentile(sorted, 0.9),
    lossShare: losses / count,
  };
}

// Linear interpolation between the closest ranks of an ascending array.
export function percentile(sorted, q) {
  if (!sorted.length) return NaN;
  const pos = (sorted.length - 1) * q;
  const lo = Math.floor(pos);
  const hi = Math.ceil(pos);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - lo);
}
