// The savings engine shared by the forecast and the historical mode.
//
// A plan runs month by month: the month's deposit goes in at the start of the
// month (less the deposit fee), the month's market growth is applied, then
// the balance fee (a yearly percentage charged as a twelfth each month) is
// taken. The starting amount goes in with the first month; it is a transfer of
// savings the saver already has, so it pays the deposit fee only when the plan
// says so. A deposit linked to the price index rises with the price level from
// the plan's start, so it keeps its real value. Values at the end of a month
// are compared with a price level so that real values and the indexed cost of
// every deposit can be worked out without a second pass. A price level that is
// not known (NaN, outside what the index covers) leaves the real values of
// that month and the later ones unknown too.

export const TAX_MODES = {
  real25: { rate: 0.25, real: true },
  nominal25: { rate: 0.25, real: false },
  nominal15: { rate: 0.15, real: false },
  exempt: { rate: 0, real: false },
};

// Tax due when the balance is withdrawn.
// For the real mode the taxable amount is the gain above the deposits indexed
// by the price level; a nominal gain that inflation ate up is not taxed, and
// when prices fell the nominal gain is the ceiling (deflation is not a gain).
export function taxOnWithdrawal(mode, balance, contributed, indexedCost) {
  const tax = TAX_MODES[mode] ?? TAX_MODES.real25;
  const nominalGain = balance - contributed;
  let taxable = nominalGain;
  if (tax.real && Number.isFinite(indexedCost)) {
    taxable = Math.min(nominalGain, balance - indexedCost);
  }
  return tax.rate * Math.max(0, taxable);
}

// The regular deposit of a month, before any link to the price index.
function monthlyDeposit(params, month) {
  const growth = 1 + (params.depositGrowth || 0) / 100;
  return (params.monthly || 0) * Math.pow(growth, Math.floor(month / 12));
}

// params: {initial, monthly, depositGrowth %, depositLinked, depositFee %,
//   initialDepositFee, balanceFee %/year, taxMode}
// growth: month factors; growth[offset + k] is the gross factor of month k.
// prices: price levels; prices[offset + k] is the level at the start of
//   month k, prices[offset + n] at the end; null when no price index is known.
// flows: when given, flows[k] receives the deposit of month k, in money of the
//   plan's start when its price level is known, else in shekels of the day.
// Returns the end figures and, when withRows, one row per month end.
export function runPlan(params, growth, prices, offset, n, withRows = false, flows = null) {
  const depositFee = (params.depositFee || 0) / 100;
  const initialFee = params.initialDepositFee ? depositFee : 0;
  const balanceFee = (params.balanceFee || 0) / 100 / 12;
  const linked = !!params.depositLinked && prices !== null;
  let balance = 0;
  let contributed = 0;
  let fees = 0;
  let indexedUnits = 0; // sum of deposit / price level at deposit time
  let link = 1;
  const rows = withRows ? [] : null;
  const p0 = prices ? prices[offset] : 1;
  for (let k = 0; k < n; k++) {
    const level = prices ? prices[offset + k] : 1;
    // Where the index is not known the deposit keeps its last linked amount.
    if (linked && Number.isFinite(level / p0)) link = level / p0;
    const regular = monthlyDeposit(params, k) * link;
    const first = k === 0 ? params.initial || 0 : 0;
    const d = regular + first;
    const depositFees = regular * depositFee + first * initialFee;
    contributed += d;
    fees += depositFees;
    balance += d - depositFees;
    if (prices) indexedUnits += d / level;
    if (flows) flows[k] = prices && Number.isFinite(p0 / level) ? (d * p0) / level : d;
    balance *= growth[offset + k];
    const fee = balance * balanceFee;
    fees += fee;
    balance -= fee;
    if (withRows) {
      const end = prices ? prices[offset + k + 1] : NaN;
      rows.push(snapshot(params, k + 1, balance, contributed, fees, indexedUnits, end, p0));
    }
  }
  const level = prices ? prices[offset + n] : NaN;
  const end = snapshot(params, n, balance, contributed, fees, indexedUnits, level, p0);
  return withRows ? { ...end, rows } : end;
}

function snapshot(params, months, balance, contributed, fees, indexedUnits, level, p0) {
  const indexedCost = indexedUnits * level;
  const tax = taxOnWithdrawal(params.taxMode, balance, contributed, indexedCost);
  const net = balance - tax;
  // Money of the start of the plan: divide by how far prices rose since then.
  const deflator = level / p0;
  return {
    months,
    balance,
    contributed,
    gain: balance - contributed,
    fees,
    tax,
    net,
    indexedCost,
    realBalance: balance / deflator,
    realContributed: Number.isFinite(deflator) ? indexedUnits * p0 : NaN,
    realNet: net / deflator,
    realGain: (balance - indexedCost) / deflator,
    realTax: tax / deflator,
  };
}

// How much larger the final balance would be without any fee: what the fees
// really cost, their own amount and the growth they would have earned.
export function feeCost(params, run) {
  return run({ ...params, depositFee: 0, balanceFee: 0 }).balance - run(params).balance;
}

// Assumed-return forecast: a constant yearly return and inflation.
export function forecastPaths(years, annualReturnPct, inflationPct) {
  const n = Math.max(0, Math.round(years * 12));
  const g = Math.pow(1 + annualReturnPct / 100, 1 / 12);
  const i = Math.pow(1 + inflationPct / 100, 1 / 12);
  const growth = new Float64Array(n).fill(g);
  const prices = new Float64Array(n + 1);
  for (let k = 0; k <= n; k++) prices[k] = Math.pow(i, k);
  return { n, growth, prices };
}

export function runForecast(params, withRows = true) {
  const { n, growth, prices } = forecastPaths(params.years, params.annualReturn, params.inflation);
  return runPlan(params, growth, prices, 0, n, withRows);
}

// Year-end rows (and the last month when the plan ends mid-year).
export function yearlyRows(rows) {
  return rows.filter((r, i) => r.months % 12 === 0 || i === rows.length - 1);
}
