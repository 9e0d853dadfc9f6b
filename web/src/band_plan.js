// What the band is asked for: the plan's own inputs, the track's history as
// the bootstrap draws it, and the months of saving and of withdrawal. A plan
// on the same answer of the same sources asks the same question, which is
// what the band's cache is keyed by.

import { bootstrapSource, bandUnavailable, BAND_PATHS, BAND_SEED } from "./bootstrap.js";

const PLAN_FIELDS = ["initial", "monthly", "depositGrowth", "depositFee", "balanceFee", "taxMode", "exemptCeiling", "withdrawKind", "withdrawAmount", "withdrawRate"];

export function withdrawMonthsOf(inputs) {
  return inputs.withdrawKind === "amount" || inputs.withdrawKind === "rate" ? Math.round(inputs.withdrawYears * 12) : 0;
}

// data: plan_data's historicalData for the plan's track; savingMonths: the
// months of the plan on screen. {reason} when there is no band.
export function bandRequest(inputs, data, savingMonths) {
  const source = data ? bootstrapSource(data.aligned) : null;
  const reason = bandUnavailable(source);
  if (reason) return { reason };
  const params = {};
  for (const f of PLAN_FIELDS) params[f] = inputs[f];
  const sourceId = [inputs.symbol, data.marketEnvelope?.fetchedAt, data.cpiEnvelope?.fetchedAt, data.aligned.first, data.aligned.last].join("|");
  return { request: { params, source, sourceId, savingMonths, withdrawMonths: withdrawMonthsOf(inputs), paths: BAND_PATHS, seed: BAND_SEED } };
}

export function bandKey(r) {
  return JSON.stringify([r.params, r.sourceId, r.savingMonths, r.withdrawMonths, r.paths, r.seed]);
}
