// The CBS consumer price index (series 120010) as one monthly series.
//
// The answer lists months newest first, each on the base period in force when
// it was published ("currBase"), and at a change of base also on the previous
// base ("prevBase"). Ratios between months are only meaningful on one base, so
// every month is moved onto the newest base with the coefficient that the
// months carrying both values give.

import { monthKey } from "./months.js";

function num(v) {
  const x = typeof v === "string" ? Number(v.replace(/,/g, "")) : v;
  return typeof x === "number" && Number.isFinite(x) && x > 0 ? x : null;
}

function finite(v) {
  if (v === null || v === undefined || v === "") return null;
  const x = Number(v);
  return Number.isFinite(x) ? x : null;
}

function records(doc) {
  const month = doc?.month?.[0];
  if (!month || Number(month.code) !== 120010 || !Array.isArray(month.date)) {
    throw new Error("נתוני המדד שהתקבלו אינם הסדרה 120010.");
  }
  const out = [];
  for (const d of month.date) {
    const year = Number(d?.year);
    const m = Number(d?.month);
    const value = num(d?.currBase?.value);
    if (!Number.isInteger(year) || !(m >= 1 && m <= 12) || value === null) continue;
    out.push({
      key: monthKey(year, m),
      base: String(d.currBase.baseDesc ?? ""),
      value,
      prevBase: d.prevBase ? String(d.prevBase.baseDesc ?? "") : null,
      prevValue: d.prevBase ? num(d.prevBase.value) : null,
      percent: finite(d.percent),
    });
  }
  out.sort((a, b) => a.key - b.key);
  return out;
}

// {keys, values, base} ascending, all on the newest base. Months older than a
// base change that cannot be linked are left out rather than guessed.
export function chainCPI(doc) {
  const recs = records(doc);
  if (!recs.length) return { keys: [], values: [], base: null };
  // The coefficient from a base to the one that followed it.
  const link = new Map();
  for (const r of recs) {
    if (r.prevBase !== null && r.prevBase !== r.base && r.prevValue) {
      if (!link.has(r.prevBase)) link.set(r.prevBase, { to: r.base, ratio: r.value / r.prevValue });
    }
  }
  const newest = recs[recs.length - 1].base;
  const factors = new Map([[newest, 1]]);
  const factorOf = (base, depth = 0) => {
    if (factors.has(base)) return factors.get(base);
    const l = link.get(base);
    const f = l && depth < 50 ? factorOf(l.to, depth + 1) : null;
    const value = f === null ? null : f * l.ratio;
    factors.set(base, value);
    return value;
  };
  const keys = [];
  const values = [];
  let broken = false;
  for (let i = recs.length - 1; i >= 0; i--) {
    const r = recs[i];
    let f = factorOf(r.base);
    if (f === null && i < recs.length - 1 && !broken) {
      // No published coefficient: step back from the newer month with its
      // monthly change instead, the only other link the answer offers.
      const newer = recs[i + 1];
      const pct = newer.percent;
      if (keys.length && newer.key === r.key + 1 && typeof pct === "number" && Number.isFinite(pct)) {
        const chained = values[values.length - 1] / (1 + pct / 100);
        factors.set(r.base, chained / r.value);
        f = chained / r.value;
      }
    }
    if (f === null) { broken = true; break; }
    if (keys.length && keys[keys.length - 1] === r.key) continue;
    keys.push(r.key);
    values.push(r.value * f);
  }
  keys.reverse();
  values.reverse();
  return { keys, values, base: newest };
}
