// The results of a plan as figures and sentences, before anything is drawn:
// the view of a forecast or a backtest, the yearly rows that the table shows
// and the CSV file holds, and what the real values are measured in.
//
// A view is {result, startKey, endKey, real}, where real is "forecast"
// (assumed inflation), "cpi" (the price index) or "none"; a backtest's view
// also carries its aligned data, its rolling windows and where its data came from.

import { runForecast, yearlyRows } from "./plan.js";
import { runHistorical, rollingWindows } from "./history.js";
import { keyToText, textToKey } from "./months.js";
import { monthName, num, rate } from "./format.js";
import { trackOf } from "./tracks.js";

export function forecastView(inputs) {
  const result = runForecast(inputs);
  const startKey = textToKey(inputs.planStart);
  return { result, startKey, endKey: startKey + result.months, real: "forecast" };
}

// data: what plan_data's historicalData answered. null when the period asked
// for and the data have no full month in common.
export function historicalView(inputs, data) {
  const { aligned, growth } = data;
  const wantedStart = textToKey(inputs.startMonth);
  const wantedEnd = textToKey(inputs.endMonth);
  const result = runHistorical(inputs, aligned, wantedStart, wantedEnd, growth);
  if (!result) return null;
  const rolling = rollingWindows(inputs, aligned, result.endKey - result.startKey, growth);
  return {
    result,
    startKey: result.startKey,
    endKey: result.endKey,
    real: aligned.cpi ? "cpi" : "none",
    aligned,
    rolling,
    clipped: result.startKey !== wantedStart || result.endKey !== wantedEnd,
    cpi: aligned.cpi ? { used: true, from: aligned.first, to: aligned.last, source: data.cpiEnvelope?.source, fetchedAt: data.cpiEnvelope?.fetchedAt } : null,
    market: { source: data.marketEnvelope.source, fetchedAt: data.marketEnvelope.fetchedAt, offline: !!data.marketEnvelope.offline },
    cpiError: data.cpiError,
  };
}

export function shortRangeMessage(aligned) {
  return `בטווח שנבחר אין מספיק נתונים. יש נתונים מ${monthName(aligned.first)} עד ${monthName(aligned.last)}.`;
}

export function realBasis(v, inputs) {
  if (v.real === "forecast") return `ריאלי: בכסף של היום, לפי אינפלציה משוערת של ${rate(inputs.inflation)} בשנה.`;
  if (v.real === "cpi") return `ריאלי: בכסף של ${monthName(v.startKey)}, לפי מדד המחירים לצרכן של הלמ״ס.`;
  return "אין נתוני מדד המחירים לצרכן, ולכן לא חושבו ערכים ריאליים.";
}

export function summaryCaption(v) {
  const years = v.result.months / 12;
  return `${monthName(v.startKey)} עד ${monthName(v.endKey)} · ${num(Math.round(years * 10) / 10)} שנים`;
}

// The sentences under the summary: the real basis, then what the reader of a
// backtest should know about its growth, its period and its price index.
export function summaryNotes(inputs, v) {
  const notes = [realBasis(v, inputs)];
  if (inputs.mode === "historical") {
    const t = trackOf(inputs.symbol);
    notes.push(t.fund ? "הקרן צומחת לפי המחיר המתואם, כולל חלוקות." : "המדד צומח לפי המחיר בלבד, בלי דיבידנדים.");
    if (v.clipped) notes.push(`התקופה הותאמה לטווח הנתונים הזמין (${monthName(v.aligned.first)} עד ${monthName(v.aligned.last)}).`);
    if (v.cpiError) notes.push(`מדד המחירים: ${v.cpiError}`);
  }
  if (inputs.taxMode === "real25" && v.real === "none") notes.push("בלי מדד, המס חושב על הרווח הנומינלי.");
  return notes;
}

// One row per plan year (and the last month when the plan ends mid-year):
// the plan year, the month as 2024-01, then the amounts; the real amount
// after tax only when the plan has real values.
export function tableRows(v) {
  const header = ["שנה", "חודש", "סך ההפקדות", "היתרה", "הרווח", "דמי ניהול מצטברים", "מס אם מושכים", "נשאר אחרי מס"];
  const hasReal = v.real !== "none";
  if (hasReal) header.push("נשאר אחרי מס, ריאלי");
  const rows = yearlyRows(v.result.rows).map((row) => {
    const key = v.startKey + row.months;
    const cells = [Math.ceil(row.months / 12), keyToText(key), row.contributed, row.balance, row.gain, row.fees, row.tax, row.net];
    if (hasReal) cells.push(row.realNet);
    return cells;
  });
  return { header, rows };
}

// The rows of the exported file: what plan it is and how real values were
// reckoned, a blank line, then the yearly table.
export function exportRows(scenario, v) {
  const { header, rows } = tableRows(v);
  return [
    ["תרחיש", scenario.name],
    ["סוג החישוב", scenario.inputs.mode === "historical" ? `היסטורי · ${trackOf(scenario.inputs.symbol).name}` : "תחזית"],
    ["ערכים ריאליים", realBasis(v, scenario.inputs)],
    [],
    header,
    ...rows,
  ];
}

// The name the save panel proposes: the plan's name without the characters
// that a file name cannot hold.
export function exportFileName(scenarioName) {
  const name = scenarioName.replace(/[\\/:*?"<>|\u0000-\u001f]/g, " ").replace(/\s+/g, " ").trim() || "תוכנית";
  return `זיברה - ${name}.csv`;
}
