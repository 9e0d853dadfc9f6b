import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { PRODUCTS, applyPreset, changedFields, checkProducts, presetLines, presetWarnings } from "../../web/src/presets.js";
import { runPlan } from "../../web/src/plan.js";
import { normalizeInputs } from "../../web/src/state.js";

const close = (a, b) => assert.ok(Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b)), `${a} != ${b}`);
const flat = (n, x) => new Float64Array(n).fill(x);
const saver = { initial: 0, monthly: 1000, depositGrowth: 0, depositFee: 0, balanceFee: 0, taxMode: "exempt", exemptCeiling: 0 };

// Seven years of 1,000 a month at 0.5% a month with prices rising 0.2% a month,
// figured once by hand for each product's fees and tax.
function handPlan(depositFee, balanceFee, n = 84) {
  let balance = 0;
  let fees = 0;
  let units = 0;
  for (let k = 0; k < n; k++) {
    fees += 1000 * depositFee;
    balance += 1000 * (1 - depositFee);
    units += 1000 / 1.002 ** k;
    balance *= 1.005;
    fees += balance * (balanceFee / 12);
    balance *= 1 - balanceFee / 12;
  }
  const level = 1.002 ** n;
  return { balance, fees, contributed: 1000 * n, indexed: units * level };
}

test("each product fills its fees and tax mode, and they take the effect a saver would reckon by hand", () => {
  const n = 84;
  const growth = flat(n, 1.005);
  const prices = Float64Array.from({ length: n + 1 }, (_, k) => 1.002 ** k);
  const cases = {
    // 6% of deposits and 0.5% a year, the gain untaxed as a pension.
    pension: (h) => ({ fees: h(0.06, 0.005).fees, tax: 0 }),
    // Seven years, 12,000 a year under the ceiling: exempt.
    study: (h) => ({ fees: h(0, 0.007).fees, tax: 0 }),
    ipf: (h) => { const x = h(0, 0.007); return { fees: x.fees, tax: 0.25 * (x.balance - x.indexed) }; },
    etf: (h) => { const x = h(0.001, 0.0007); return { fees: x.fees, tax: 0.25 * (x.balance - x.indexed) }; },
  };
  assert.deepEqual(PRODUCTS.map((p) => p.id), Object.keys(cases));
  for (const p of PRODUCTS) {
    const inputs = applyPreset(saver, p.id);
    assert.equal(inputs.product, p.id);
    assert.deepEqual(changedFields(inputs), []);
    const r = runPlan(inputs, growth, prices, 0, n);
    const want = cases[p.id](handPlan);
    close(r.fees, want.fees);
    close(r.tax, want.tax);
    // The preset survives the state's checks as it is.
    const kept = normalizeInputs(inputs);
    for (const field of Object.keys(p.settings)) assert.equal(kept[field], inputs[field], `${p.id}.${field}`);
  }
});

test("a study fund taxes the real gain before six years and the share above the ceiling after", () => {
  const study = applyPreset({ ...saver, monthly: 2000 }, "study");
  const ceiling = study.exemptCeiling;
  const growth = flat(120, 1.005);
  const prices = flat(121, 1);
  const early = runPlan(study, growth, prices, 0, 60);
  close(early.tax, 0.25 * (early.balance - early.contributed));
  const late = runPlan(study, growth, prices, 0, 84);
  const share = (7 * (24000 - ceiling)) / (84 * 2000);
  close(late.overCeiling, 7 * (24000 - ceiling));
  close(late.tax, 0.25 * share * (late.balance - late.contributed));
  assert.deepEqual(presetWarnings(study, 60).length, 2);
  assert.match(presetWarnings(study, 84)[0], /עולות על התקרה/);
});

test("the user may change any field; the page tells which differ from the product", () => {
  const edited = { ...applyPreset(saver, "etf"), balanceFee: 0.2 };
  assert.deepEqual(changedFields(edited), ["balanceFee"]);
  assert.match(presetWarnings(edited, 120).at(-1), /דמי ניהול מהצבירה/);
  assert.equal(applyPreset(saver, "nothing").product, "");
  for (const p of PRODUCTS) for (const line of presetLines(p)) assert.ok(line.note && line.year >= 2024, `${p.id}.${line.field}`);
});

test("a bad edit of the data file is refused with the product and field at fault", () => {
  const data = JSON.parse(fs.readFileSync(new URL("../../web/data/products.json", import.meta.url), "utf8"));
  assert.equal(checkProducts(data), data);
  const broken = (edit) => { const d = structuredClone(data); edit(d); return d; };
  for (const [edit, message] of [
    [(d) => { d.products[0].settings.depositFee.value = "6"; }, /pension.depositFee: bad value/],
    [(d) => { delete d.products[1].settings.exemptCeiling.year; }, /study.exemptCeiling: the year/],
    [(d) => { d.products[2].settings.taxMode.note = " "; }, /ipf.taxMode: the note/],
    [(d) => { d.products[3].settings.taxMode.value = "capital"; }, /etf.taxMode: bad value/],
    [(d) => { d.products[3].settings.monthly = { value: 1, year: 2024, note: "x" }; }, /etf.monthly: not a field/],
    [(d) => { d.products[1].id = "pension"; }, /repeated id/],
  ]) assert.throws(() => checkProducts(broken(edit)), message);
});
