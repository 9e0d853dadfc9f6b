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
  // A study fund: the gain is exempt once the fund is six years old, except
  // the share earned by deposits above the yearly exempt ceiling, which pays
  // as real25; before that the whole real gain pays.
  study: { rate: 0.25, real: true, exemptAfterMonths: 72 },
  // Drawn as a monthly pension: no tax on the gain as such; the pension is
  // income, taxed by the income-tax brackets, which this plan does not know.
  pension: { rate: 0, real: false },
};

export function taxModeOf(mode) {
  return TAX_MODES[mode] ?? TAX_MODES.real25;
}

// The share of the gain that is taxed: for a study fund, 1 before it is six
// years old, then the share of the deposits made above the yearly ceiling.
export function taxableShare(mode, months, contributed, overCeiling) {
  const tax = taxModeOf(mode);
  if (!tax.exemptAfterMonths) return 1;
  if (months < tax.exemptAfterMonths) return 1;
  return contributed > 0 ? Math.min(1, overCeiling / contributed) : 0;
}

// Tax due when the balance is withdrawn.
// For the real mode the taxable amount is the gain above the deposits indexed
// by the price level; a nominal gain that inflation ate up is not taxed, and
// when prices fell the nominal gain is the ceiling (deflation is not a gain).
// share: the taxable share of the gain (see taxableShare).
export function taxOnWithdrawal(mode, balance, contributed, indexedCost, share = 1) {
  const tax = taxModeOf(mode);
  const nominalGain = balance - contributed;
  let taxable = nominalGain;
  if (tax.real && Number.isFinite(indexedCost)) {
    taxable = Math.min(nominalGain, balance - indexedCost);
  }
  return tax.rate * share * Math.max(0, taxable);
}

// The monthly deposit of plan month k, before any link to the price index; it
// grows once a year. Kept as a running value: ten thousand paths of forty
// years call this for every month.
function depositStep(growth, current, k) {
  return k > 0 && k % 12 === 0 ? current * growth : current;
}

// params: {initial, monthly, depositGrowth %, depositLinked, depositFee %,
//   initialDepositFee, balanceFee %/year, taxMode, exemptCeiling ₪/year
//   (study fund: the deposits of a plan year that keep the exemption; the
//   starting amount is savings already in the fund and keeps its own
//   standing, counted as exempt)}
// growth: month factors; growth[offset + k] is the gross factor of month k.
// prices: price levels; prices[offset + k] is the level at the start of
//   month k, prices[offset + n] at the end; null when no price index is known.
// flows: when given, flows[k] receives the deposit of month k, in money of the
//   plan's start when its price level is known, else in shekels of the day.
// Returns the end figures and, when withRows, one row per month end
// ("yearly": one per plan year's end, for the many paths of the band).
export function runPlan(params, growth, prices, offset, n, withRows = false, flows = null) {
  const depositFee = (params.depositFee || 0) / 100;
  const initialFee = params.initialDepositFee ? depositFee : 0;
  const balanceFee = (params.balanceFee || 0) / 100 / 12;
  const linked = !!params.depositLinked && prices !== null;
  const ceiling = taxModeOf(params.taxMode).exemptAfterMonths && params.exemptCeiling > 0 ? params.exemptCeiling : Infinity;
  let balance = 0;
  let contributed = 0;
  let fees = 0;
  let indexedUnits = 0; // sum of deposit / price level at deposit time
  let link = 1;
  let yearDeposits = 0;
  let overCeiling = 0;
  const rows = withRows ? [] : null;
  const everyMonth = withRows === true;
  const p0 = prices ? prices[offset] : 1;
  const depositGrowth = 1 + (params.depositGrowth || 0) / 100;
  let monthly = params.monthly || 0;
  for (let k = 0; k < n; k++) {
    const level = prices ? prices[offset + k] : 1;
    // Where the index is not known the deposit keeps its last linked amount.
    if (linked && Number.isFinite(level / p0)) link = level / p0;
    monthly = depositStep(depositGrowth, monthly, k);
    const regular = monthly * link;
    const first = k === 0 ? params.initial || 0 : 0;
    const d = regular + first;
    const depositFees = regular * depositFee + first * initialFee;
    if (k % 12 === 0) yearDeposits = 0;
    overCeiling += Math.max(0, yearDeposits + regular - ceiling) - Math.max(0, yearDeposits - ceiling);
    yearDeposits += regular;
    contributed += d;
    fees += depositFees;
    balance += d - depositFees;
    if (prices) indexedUnits += d / level;
    if (flows) flows[k] = prices && Number.isFinite(p0 / level) ? (d * p0) / level : d;
    balance *= growth[offset + k];
    const fee = balance * balanceFee;
    fees += fee;
    balance -= fee;
    if (withRows && (everyMonth || (k + 1) % 12 === 0)) {
      const end = prices ? prices[offset + k + 1] : NaN;
      rows.push(snapshot(params, k + 1, balance, contributed, fees, indexedUnits, end, p0, overCeiling));
    }
  }
  const level = prices ? prices[offset + n] : NaN;
  const end = snapshot(params, n, balance, contributed, fees, indexedUnits, level, p0, overCeiling);
  return withRows ? { ...end, rows } : end;
}

function snapshot(params, months, balance, contributed, fees, indexedUnits, level, p0, overCeiling) {
  const indexedCost = indexedUnits * level;
  const share = taxableShare(params.taxMode, months, contributed, overCeiling);
  const tax = taxOnWithdrawal(params.taxMode, balance, contributed, indexedCost, share);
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
    overCeiling,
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
