import { test } from "node:test";
import assert from "node:assert/strict";
import { runPlan, runForecast, taxOnWithdrawal, forecastPaths, yearlyRows } from "../../web/src/plan.js";

const base = { initial: 0, monthly: 0, depositGrowth: 0, depositFee: 0, balanceFee: 0, taxMode: "exempt" };
const close = (a, b, tol = 1e-6) => assert.ok(Math.abs(a - b) <= tol * Math.max(1, Math.abs(b)), `${a} != ${b}`);

test("forecast matches the closed form of a deposit at the start of every month", () => {
  for (const [initial, monthly, years, ret] of [[10000, 1500, 25, 6], [0, 700, 40, 9], [50000, 0, 10, 3], [1000, 100, 1, 0]]) {
    const r = runForecast({ ...base, initial, monthly, years, annualReturn: ret, inflation: 0 });
    const g = Math.pow(1 + ret / 100, 1 / 12);
    const n = years * 12;
    const expected = initial * g ** n + (ret === 0 ? monthly * n : (monthly * g * (g ** n - 1)) / (g - 1));
    close(r.balance, expected);
    close(r.contributed, initial + monthly * n);
    assert.equal(r.rows.length, n);
  }
});

test("fees on deposits and on the balance", () => {
  const g = Math.pow(1.06, 1 / 12);
  const n = 120;
  // 2% of every deposit and 0.6% a year of the balance, charged monthly.
  const p = { ...base, initial: 5000, monthly: 1000, depositFee: 2, balanceFee: 0.6, years: 10, annualReturn: 6, inflation: 0 };
  const r = runForecast(p);
  const q = g * (1 - 0.006 / 12);
  const expected = 5000 * 0.98 * q ** n + (1000 * 0.98 * q * (q ** n - 1)) / (q - 1);
  close(r.balance, expected);
  // Every shekel deposited is either in the balance, paid as a fee, or growth.
  const noFees = runForecast({ ...p, depositFee: 0, balanceFee: 0 });
  assert.ok(r.fees > 0 && r.balance < noFees.balance);
  close(r.contributed, 5000 + 1000 * n);
  // Deposit fees alone are exactly 2% of what went in.
  const depositOnly = runForecast({ ...p, balanceFee: 0 });
  close(depositOnly.fees, 0.02 * depositOnly.contributed);
});

test("deposits grow once a year", () => {
  const r = runForecast({ ...base, monthly: 1000, depositGrowth: 10, years: 3, annualReturn: 0, inflation: 0 });
  close(r.contributed, 12 * 1000 + 12 * 1100 + 12 * 1210);
});

test("tax modes on hand-computed cases", () => {
  // Deposited 100,000, worth 150,000; prices rose 20%, so the indexed cost is 120,000.
  const cases = [
    ["real25", 150000, 100000, 120000, 7500],
    ["nominal25", 150000, 100000, 120000, 12500],
    ["nominal15", 150000, 100000, 120000, 7500],
    ["exempt", 150000, 100000, 120000, 0],
    // A nominal gain of 10,000 that inflation turned into a real loss: no tax.
    ["real25", 110000, 100000, 120000, 0],
    ["nominal25", 110000, 100000, 120000, 2500],
    // A nominal loss is never taxed.
    ["nominal25", 90000, 100000, 100000, 0],
    // Prices fell: only the nominal gain is taxed, not the deflation.
    ["real25", 110000, 100000, 95000, 2500],
    // Without a price index the real mode falls back on the nominal gain.
    ["real25", 150000, 100000, NaN, 12500],
  ];
  for (const [mode, balance, contributed, indexed, tax] of cases) {
    close(taxOnWithdrawal(mode, balance, contributed, indexed), tax);
  }
});

test("real values and real-gain tax follow the price path", () => {
  // Two months: 1,000 deposited at levels 100 and 110, no growth; end level 121.
  const growth = [1, 1];
  const prices = [100, 110, 121];
  const r = runPlan({ ...base, monthly: 1000, taxMode: "real25" }, growth, prices, 0, 2);
  close(r.balance, 2000);
  close(r.indexedCost, 1000 * 1.21 + 1000 * 1.1);
  assert.equal(r.tax, 0, "a real loss is not taxed");
  close(r.realBalance, 2000 / 1.21);
  close(r.realContributed, 1000 + 1000 / 1.1);
  // A 50% market rise in the second month makes a real gain to tax.
  const up = runPlan({ ...base, monthly: 1000, taxMode: "real25" }, [1, 1.5], prices, 0, 2);
  close(up.balance, 3000);
  close(up.tax, 0.25 * (3000 - 2310));
  close(up.realNet, (3000 - up.tax) / 1.21);
});

test("forecast prices follow the assumed inflation and yearly rows end each year", () => {
  const { prices } = forecastPaths(2, 5, 3);
  close(prices[24], 1.03 ** 2);
  const r = runForecast({ ...base, monthly: 100, years: 2, annualReturn: 5, inflation: 3 });
  const ys = yearlyRows(r.rows);
  assert.deepEqual(ys.map((y) => y.months), [12, 24]);
  close(r.realBalance, r.balance / 1.03 ** 2);
});
