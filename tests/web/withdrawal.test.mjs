import test from "node:test";
import assert from "node:assert/strict";
import { runWithdrawal, runLifetime, withdrawalWindows, savingEnd } from "../../web/src/withdrawal.js";
import { runPlan, taxOnWithdrawal } from "../../web/src/plan.js";

const close = (a, b, tol = 1e-6) => assert.ok(Math.abs(a - b) <= tol * Math.max(1, Math.abs(b)), `${a} vs ${b}`);
const flat = (n, x = 1) => new Float64Array(n).fill(x);
const draw = { withdrawKind: "amount", withdrawAmount: 1000, withdrawRate: 0, balanceFee: 0, taxMode: "exempt" };
const start = (balance, contributed = balance) => ({ balance, contributed, costUnits: contributed, share: 1 });

test("an amount that exactly exhausts the balance in N months ends at month N, and pays every month", () => {
  // Payments at the start of each month, growth after: the present value of an annuity due.
  for (const [monthly, n] of [[0, 12], [0.004, 120], [0.01, 360]]) {
    const annuity = monthly === 0 ? n : ((1 - Math.pow(1 + monthly, -n)) / monthly) * (1 + monthly);
    const g = flat(n + 12, 1 + monthly);
    const r = runWithdrawal(draw, start(1000 * annuity), g, flat(n + 13), 0, n, 1);
    assert.equal(r.exhaustedMonth, n, `growth ${monthly}`);
    assert.equal(r.lasted, true);
    close(r.paid, 1000 * n);
    // One month longer and the money runs out in month N.
    const longer = runWithdrawal(draw, start(1000 * annuity), g, flat(n + 13), 0, n + 1, 1);
    assert.equal(longer.exhaustedMonth, n);
    assert.equal(longer.lasted, false);
  }
  const short = runWithdrawal(draw, start(11500), flat(24), flat(25), 0, 24, 1, true);
  assert.equal(short.exhaustedMonth, 12);
  assert.equal(short.lasted, false);
  close(short.rows[11].payment, 500);
  assert.equal(short.rows[12].balance, 0);
});

test("the amount is in the money of the plan's start and is received after tax", () => {
  // Prices double by the first withdrawal month: 1000 of the start is 2000 then.
  const prices = flat(13, 2);
  const s = { balance: 100000, contributed: 50000, costUnits: 50000 / 2, share: 1 };
  // real25 on the real gain: 100000 - 25000 * 2 = 50000 of 100000 is gain, so an eighth of each shekel is tax.
  const r = runWithdrawal({ ...draw, taxMode: "real25" }, s, flat(12), prices, 0, 1, 1, true);
  close(r.rows[0].payment, 2000);
  close(r.rows[0].realPayment, 1000);
  close(r.tax, 2000 / 0.875 - 2000);
  // Drawn down to nothing with no growth, the tax paid equals the tax on the whole balance at once.
  for (const mode of ["real25", "nominal25", "nominal15", "exempt"]) {
    const all = runWithdrawal({ ...draw, taxMode: mode, withdrawAmount: 700 }, s, flat(400), flat(401, 2), 0, 400, 1);
    assert.notEqual(all.exhaustedMonth, null, mode);
    close(all.tax, taxOnWithdrawal(mode, 100000, 50000, 50000), 1e-9);
    close(all.paid + all.tax, 100000, 1e-9);
  }
});

test("a rate of the balance is set once a year from the balance and is taken before tax", () => {
  const r = runWithdrawal({ ...draw, withdrawKind: "rate", withdrawRate: 12, balanceFee: 0 }, start(120000), flat(24, 1.01), flat(25), 0, 24, 1, true);
  close(r.rows[0].payment, 1200);
  close(r.rows[11].payment, 1200);
  // The second year's rate applies to the balance after a year of growth and payments.
  const afterYear = r.rows[11].balance;
  close(r.rows[12].payment, (afterYear * 0.12) / 12);
  assert.equal(r.lasted, true);
  assert.equal(r.exhaustedMonth, null);
});

test("the balance fee goes on in the withdrawal years", () => {
  const r = runWithdrawal({ ...draw, withdrawAmount: 0, balanceFee: 1.2 }, start(100000), flat(12), flat(13), 0, 12, 1);
  close(r.balance, 100000 * Math.pow(1 - 0.001, 12));
  close(r.fees, 100000 - r.balance);
});

test("a study fund's exemption carries into the withdrawal years; before six years it does not", () => {
  const params = { initial: 0, monthly: 1000, depositGrowth: 0, depositFee: 0, balanceFee: 0, taxMode: "study", exemptCeiling: 6000, withdrawKind: "amount", withdrawAmount: 2000 };
  // Seven years of saving at 1% a month, then drawn down to nothing: half the deposits were above the ceiling.
  const n = 84;
  const g = flat(n + 600, 1.01);
  const { saved, drawn } = runLifetime(params, g, flat(n + 601), 0, n, 600);
  close(saved.overCeiling, 42000);
  const gain = saved.balance - saved.contributed;
  close(saved.tax, 0.25 * 0.5 * gain);
  const s = savingEnd(params, saved, flat(n + 601), 0, n);
  assert.equal(s.share, 0.5);
  assert.ok(drawn.exhaustedMonth > 0);
  // Five years: the whole real gain pays.
  const early = runPlan(params, g, flat(61), 0, 60);
  close(early.tax, 0.25 * (early.balance - early.contributed));
});

test("historical windows: the share of start months whose saving and withdrawal years both last", () => {
  const params = { initial: 0, monthly: 100, depositGrowth: 0, depositFee: 0, balanceFee: 0, taxMode: "exempt", withdrawKind: "amount", withdrawAmount: 100 };
  // 40 months of history with no growth, the price index only in the last 30:
  // 12 months of saving pay 12 months of 100, not 13, and only the months the
  // index covers hold windows.
  const cpi = flat(41);
  cpi.fill(NaN, 0, 10);
  const aligned = { first: 24000, last: 24040, price: flat(41), cpi, cpiFirst: 24010, cpiLast: 24040 };
  const fits = withdrawalWindows(params, aligned, 12, 12);
  assert.equal(fits.count, 31 - 24);
  assert.equal(fits.lastedShare, 1);
  const over = withdrawalWindows(params, aligned, 12, 13);
  assert.equal(over.lastedShare, 0);
  assert.equal(over.worst.exhaustedMonth, 12);
  assert.equal(withdrawalWindows(params, aligned, 20, 20).count, 0);
});
