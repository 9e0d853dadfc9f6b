// The plan form: its choices, the inputs written into it and read back, and
// the fields and hints of the chosen mode.

import { $, el, show } from "./dom.js";
import { TRACKS, trackOf, CURRENCY_NAMES } from "./tracks.js";
import { keyYear, keyMonth, textToKey, currentKey } from "./months.js";
import { normalizeInputs } from "./state.js";
import { PRODUCTS, applyPreset } from "./presets.js";

const FIRST_YEAR = 1985;
const MONTH_NAMES = ["ינואר", "פברואר", "מרץ", "אפריל", "מאי", "יוני", "יולי", "אוגוסט", "ספטמבר", "אוקטובר", "נובמבר", "דצמבר"];
const NUMBER_FIELDS = ["initial", "monthly", "depositGrowth", "depositFee", "balanceFee", "years", "annualReturn", "inflation", "exemptCeiling", "withdrawAmount", "withdrawRate", "withdrawYears"];
const CHOICE_FIELDS = ["taxMode", "product", "withdrawKind"];
const MONTH_FIELDS = ["planStart", "startMonth", "endMonth"];

function fillMonthPicker(name) {
  const month = $(`${name}-month`);
  const year = $(`${name}-year`);
  MONTH_NAMES.forEach((m, i) => month.append(el("option", { value: String(i + 1) }, m)));
  const last = keyYear(currentKey()) + (name === "planStart" ? 5 : 0);
  for (let y = last; y >= FIRST_YEAR; y--) year.append(el("option", { value: String(y) }, String(y)));
}

function fillTracks() {
  const select = $("symbol");
  const groups = [
    ["מדדי מניות (מחיר בלבד)", TRACKS.filter((t) => !t.fund)],
    ["קרנות סל (כולל חלוקות)", TRACKS.filter((t) => t.fund)],
  ];
  for (const [label, tracks] of groups) {
    const g = el("optgroup", { label });
    // The currency is named in the hint below the select: with it the longer names would
    // not fit the closed select at the narrowest window.
    for (const t of tracks) g.append(el("option", { value: t.symbol }, t.name));
    select.append(g);
  }
}

// The month pickers and the tracks, once at start.
export function fillChoices() {
  MONTH_FIELDS.forEach(fillMonthPicker);
  fillTracks();
  for (const p of PRODUCTS) $("product").append(el("option", { value: p.id }, p.name));
}

export function writeForm(inputs) {
  $(inputs.mode === "historical" ? "mode-historical" : "mode-forecast").checked = true;
  for (const f of NUMBER_FIELDS) $(f).value = String(inputs[f]);
  for (const f of CHOICE_FIELDS) $(f).value = inputs[f];
  $("symbol").value = inputs.symbol;
  for (const f of MONTH_FIELDS) {
    const key = textToKey(inputs[f]);
    $(`${f}-month`).value = String(keyMonth(key));
    $(`${f}-year`).value = String(keyYear(key));
  }
  modeFields(inputs);
}

// The inputs on the form; a number field that is not a number is marked and
// keeps its value in prev, the inputs before the edit.
export function readForm(prev) {
  const raw = { mode: $("mode-historical").checked ? "historical" : "forecast" };
  for (const f of NUMBER_FIELDS) {
    const input = $(f);
    const ok = input.value.trim() !== "" && Number.isFinite(Number(input.value));
    input.setAttribute("aria-invalid", ok ? "false" : "true");
    raw[f] = ok ? Number(input.value) : undefined;
  }
  for (const f of CHOICE_FIELDS) raw[f] = $(f).value;
  raw.symbol = $("symbol").value;
  for (const f of MONTH_FIELDS) raw[f] = `${$(`${f}-year`).value}-${$(`${f}-month`).value}`;
  // A field left empty while typing keeps its last good value.
  for (const f of NUMBER_FIELDS) if (raw[f] === undefined) raw[f] = prev[f];
  // A product just chosen fills its fields on the form too.
  if (raw.product && raw.product !== prev.product) {
    const filled = normalizeInputs(applyPreset(raw, raw.product));
    writeForm(filled);
    return filled;
  }
  return normalizeInputs(raw);
}

export function modeFields(inputs) {
  const historical = inputs.mode === "historical";
  show($("forecast-fields"), !historical);
  show($("historical-fields"), historical);
  show($("exemptCeiling-field"), inputs.taxMode === "study");
  show($("withdrawAmount-field"), inputs.withdrawKind === "amount");
  show($("withdrawRate-field"), inputs.withdrawKind === "rate");
  show($("withdrawYears-field"), inputs.withdrawKind !== "none");
  $("mode-hint").textContent = historical
    ? "מה היה קורה אילו חסכת בפועל בתקופה שבעבר, בשקלים ובמדד המחירים בפועל."
    : "חישוב לפי תשואה ואינפלציה שאתה מניח. השווי הריאלי מוצג בכסף של היום.";
  const t = trackOf(inputs.symbol);
  $("symbol-hint").textContent = t.fund
    ? `קרן סל: צמיחה לפי המחיר המתואם, כולל חלוקות. הומר לשקלים לפי שער ה${CURRENCY_NAMES[t.currency]}.`
    : t.rate
      ? `מדד מחיר: צמיחה לפי המחיר בלבד, בלי דיבידנדים. הומר לשקלים לפי שער ה${CURRENCY_NAMES[t.currency]}.`
      : "מדד מחיר בשקלים: צמיחה לפי המחיר בלבד, בלי דיבידנדים.";
}

// The name of the chosen tax option as the form shows it, for the printed report.
export function taxModeText() {
  return $("taxMode").selectedOptions[0]?.textContent ?? "";
}
