// The data of a historical plan: the track's market answer, its exchange rate
// and the price index (the envelopes the bridge answers with) laid on one run
// of months in shekels. Nothing here touches the page.

import { monthEnds, toShekels } from "./market.js";
import { chainCPI } from "./cpi.js";
import { alignMonths, growthFactors } from "./history.js";
import { CURRENCY_NAMES } from "./tracks.js";

// Asks for the three sources at once; a track already in shekels needs no
// rate. fetch(action, payload) answers with an envelope. The answer is how
// each request settled, as {market, rate, cpi}, in Promise.allSettled's form.
// onProgress(settledSoFar) is told at once, with nothing settled, and again
// as each request settles, so that the data panel can show every source
// loading and each one as it arrives.
export async function fetchTrackSources(track, fetch, onProgress = null) {
  const asks = {
    market: fetch("history", { symbol: track.symbol }),
    rate: track.rate ? fetch("history", { symbol: track.rate }) : Promise.resolve(null),
    cpi: fetch("cpi", {}),
  };
  const settled = {};
  onProgress?.({ ...settled });
  await Promise.all(
    Object.entries(asks).map(([name, ask]) =>
      ask
        .then((value) => ({ status: "fulfilled", value }), (reason) => ({ status: "rejected", reason }))
        .then((outcome) => {
          settled[name] = outcome;
          onProgress?.({ ...settled });
        }),
    ),
  );
  return { market: settled.market, rate: settled.rate, cpi: settled.cpi };
}

// The data panel's lines: what each source is, and how it settled.
export function sourceList(track, settled) {
  return [
    { what: `מסלול: ${track.name}`, settled: settled.market },
    ...(track.rate ? [{ what: `שער ה${CURRENCY_NAMES[track.currency]} בשקלים`, settled: settled.rate }] : []),
    { what: "מדד המחירים לצרכן", settled: settled.cpi },
  ];
}

// {aligned, growth, cpiError, marketEnvelope, cpiEnvelope}. Without the
// market or its rate there is no plan, and that source's error is thrown; without
// the price index the plan runs in nominal shekels and cpiError says why.
// prepared, a Map, keeps the series by answer, so that moving a slider does not
// redo the month-end resampling of thirty years of daily bars.
export function historicalData(track, { market, rate, cpi }, prepared = null) {
  if (market.status === "rejected") throw market.reason;
  if (rate.status === "rejected") throw rate.reason;
  const cpiEnvelope = cpi.status === "fulfilled" ? cpi.value : null;
  const id = [track.symbol, market.value.fetchedAt, rate.value?.fetchedAt, cpiEnvelope?.fetchedAt].join("|");
  let p = prepared?.get(id);
  if (!p) {
    const series = monthEnds(market.value.data, track.fund);
    const fx = rate.value ? monthEnds(rate.value.data, false) : null;
    const shekels = toShekels(series, fx);
    let chained = null;
    let cpiError = cpi.status === "rejected" ? cpi.reason.message : null;
    if (cpiEnvelope) {
      try {
        chained = chainCPI(cpiEnvelope.data);
      } catch (e) {
        cpiError = e.message;
      }
    }
    const aligned = alignMonths(shekels, chained);
    if (!aligned) throw new Error("בנתונים שהתקבלו אין מספיק חודשים משותפים למסלול ולשער החליפין.");
    p = { aligned, growth: growthFactors(aligned), cpiError };
    prepared?.set(id, p);
  }
  return { ...p, marketEnvelope: market.value, cpiEnvelope };
}
