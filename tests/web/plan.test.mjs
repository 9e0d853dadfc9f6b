import { test } from "node:test";
import assert from "node:assert/strict";
import { runPlan, runForecast, taxOnWithdrawal, forecastPaths, yearlyRows, feeCost } from "../../web/src/plan.js";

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

test("fees on deposits and on the balance; the starting amount pays the deposit fee only when asked", () => {
  const g = Math.pow(1.06, 1 / 12);
  const n = 120;
  // 2% of every deposit and 0.6% a year of the balance, charged monthly.
  const p = { ...base, initial: 5000, monthly: 1000, depositFee: 2, balanceFee: 0.6, years: 10, annualReturn: 6, inflation: 0 };
  const q = g * (1 - 0.006 / 12);
  const monthlyPart = (1000 * 0.98 * q * (q ** n - 1)) / (q - 1);
  for (const [initialDepositFee, initialKept] of [[false, 5000], [true, 4900]]) {
    const r = runForecast({ ...p, initialDepositFee });
    close(r.balance, initialKept * q ** n + monthlyPart);
    close(r.contributed, 5000 + 1000 * n);
    // Deposit fees alone are exactly 2% of what they were charged on.
    const depositOnly = runForecast({ ...p, initialDepositFee, balanceFee: 0 });
    close(depositOnly.fees, 0.02 * (1000 * n + (initialDepositFee ? 5000 : 0)));
  }
  // 200,000 moved in with a 2% deposit fee loses nothing on day one.
  const moved = runForecast({ ...base, initial: 200000, depositFee: 2, years: 1, annualReturn: 0, inflation: 0 });
  assert.equal(moved.balance, 200000);
  assert.equal(moved.fees, 0);
});

test("the cost of fees is how much larger the balance would be without them", () => {
  // 100,000 for ten years at 6% with 1% a year of the balance: the fees paid
  // are the twelfths taken each month; their cost also counts the growth
  // that the fees would have earned.
  const p = { ...base, initial: 100000, balanceFee: 1, years: 10, annualReturn: 6, inflation: 0 };
  const g = 1.06 ** (1 / 12);
  const f = 0.01 / 12;
  let paid = 0;
  let balance = 100000;
  for (let k = 0; k < 120; k++) { balance *= g; paid += balance * f; balance *= 1 - f; }
  const r = runForecast(p);
  close(r.fees, paid);
  const cost = feeCost(p, runForecast);
  close(cost, 100000 * g ** 120 - 100000 * (g * (1 - f)) ** 120);
  assert.ok(cost > r.fees + 1000, `${cost} against ${r.fees} paid`);
  // No growth: the cost is what was paid, the deposit fee included.
  const flat = { ...base, initial: 0, monthly: 1000, depositFee: 1, balanceFee: 0, years: 2, annualReturn: 0, inflation: 0 };
  close(feeCost(flat, runForecast), runForecast(flat).fees);
  assert.equal(feeCost({ ...flat, depositFee: 0 }, runForecast), 0);
});

test("a deposit linked to the price index keeps its real value", () => {
  // 12% a year inflation and the same nominal return: a real return of zero,
  // so the real deposits come back exactly; the deposit of month k is 100
  // times the price level, rising again by 10% in the second year.
  const p = { ...base, monthly: 100, depositGrowth: 10, depositLinked: true, years: 2, annualReturn: 12, inflation: 12, taxMode: "real25" };
  const i = 1.12 ** (1 / 12);
  const r = runForecast(p);
  let nominal = 0;
  for (let k = 0; k < 24; k++) nominal += (k < 12 ? 100 : 110) * i ** k;
  close(r.contributed, nominal);
  close(r.realContributed, 1200 + 1320);
  close(r.realNet, 1200 + 1320);
  assert.ok(Math.abs(r.tax) < 1e-6, "no real gain, no tax");
  // Not linked, the same plan deposits 100 and 110 shekels of the day.
  close(runForecast({ ...p, depositLinked: false }).contributed, 1200 + 1320);
});

test("real tax at a zero balance is zero, not unknown", () => {
  const r = runForecast({ ...base, years: 5, annualReturn: 5, inflation: 3, taxMode: "real25" });
  assert.equal(r.balance, 0);
  assert.equal(r.realTax, 0);
  const taxed = runForecast({ ...base, initial: 1000, years: 2, annualReturn: 10, inflation: 3, taxMode: "nominal25" });
  close(taxed.realTax, taxed.tax / 1.03 ** 2);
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
