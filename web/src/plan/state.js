// The page state that is saved through the bridge: named scenarios, the one
// on screen, and the assistant's model and conversation. Everything read back
// is checked field by field, so a state written by an older page or edited by
// hand can never break the form.

import { TAX_MODES, WITHDRAW_KINDS as KINDS } from "./plan.js";
import { TRACKS } from "./tracks.js";
import { currentKey, keyToText, monthText } from "./months.js";
import { productOf } from "./presets.js";

export const WITHDRAW_KINDS = KINDS;

export const STATE_VERSION = 1;
const MAX_SAVED_MESSAGES = 40;

export function defaultInputs(now = new Date()) {
  const here = currentKey(now);
  return {
    mode: "forecast",
    initial: 10000,
    monthly: 1500,
    depositGrowth: 0,
    depositLinked: false,
    depositFee: 0,
    initialDepositFee: false,
    balanceFee: 0.5,
    taxMode: "real25",
    years: 25,
    annualReturn: 6,
    inflation: 2.5,
    planStart: keyToText(here),
    symbol: "^GSPC",
    startMonth: "2000-01",
    endMonth: "2020-01",
    product: "",
    exemptCeiling: productOf("study").settings.exemptCeiling.value,
    studyEarlyRate: productOf("study").settings.studyEarlyRate.value,
    withdrawKind: "none",
    withdrawAmount: 5000,
    withdrawRate: 4,
    withdrawYears: 25,
    conversionFactor: productOf("pension").settings.conversionFactor.value,
  };
}

const NUMBER_RANGES = {
  initial: [0, 1e9],
  monthly: [0, 1e8],
  depositGrowth: [-20, 50],
  depositFee: [0, 10],
  balanceFee: [0, 5],
  years: [1, 60],
  annualReturn: [-20, 40],
  inflation: [-10, 30],
  exemptCeiling: [0, 1e7],
  studyEarlyRate: [0, 100],
  conversionFactor: [1, 1000],
  withdrawAmount: [0, 1e7],
  withdrawRate: [0, 100],
  withdrawYears: [1, 60],
};

export function clampNumber(name, value, fallback) {
  const x = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  if (typeof x !== "number" || !Number.isFinite(x)) return fallback;
  const range = NUMBER_RANGES[name];
  return Math.min(range[1], Math.max(range[0], x));
}

// Read once for every plan of a state, which may hold thousands.
const NUMBER_NAMES = Object.keys(NUMBER_RANGES);
const TRACK_SYMBOLS = new Set(TRACKS.map((t) => t.symbol));


// defaults: defaultInputs(), made once for a whole state's plans.
export function normalizeInputs(raw, defaults = defaultInputs()) {
  const d = defaults;
  const src = raw && typeof raw === "object" ? raw : {};
  const out = { ...d };
  out.mode = src.mode === "historical" ? "historical" : "forecast";
  for (const name of NUMBER_NAMES) out[name] = clampNumber(name, src[name], d[name]);
  out.years = Math.round(out.years);
  out.withdrawYears = Math.round(out.withdrawYears);
  out.product = productOf(src.product) ? src.product : "";
  out.withdrawKind = WITHDRAW_KINDS.includes(src.withdrawKind) ? src.withdrawKind : d.withdrawKind;
  // Choices added after the first saved states: absent means off.
  for (const name of ["depositLinked", "initialDepositFee"]) out[name] = src[name] === true;
  out.taxMode = Object.hasOwn(TAX_MODES, src.taxMode) ? src.taxMode : d.taxMode;
  out.symbol = TRACK_SYMBOLS.has(src.symbol) ? src.symbol : d.symbol;
  for (const name of ["planStart", "startMonth", "endMonth"]) out[name] = monthText(src[name]) ?? d[name];
  return out;
}

function normalizeActuals(raw) {
  if (!Array.isArray(raw) || raw.length === 0) return [];
  return raw
    .filter((a) => a && Number.isInteger(a.key) && Number.isFinite(a.deposit) && (a.balance === null || Number.isFinite(a.balance)))
    .map((a) => ({ key: a.key, deposit: a.deposit, balance: a.balance }));
}

let idCounter = 0;
export function newId() {
  idCounter += 1;
  return `s${Date.now().toString(36)}${idCounter.toString(36)}`;
}

export function newScenario(name, inputs = defaultInputs()) {
  return { id: newId(), name, inputs: normalizeInputs(inputs), actuals: [], actualsFile: null };
}

export function normalizeState(raw) {
  const src = raw && typeof raw === "object" && !Array.isArray(raw) ? raw : {};
  const seen = new Set();
  const defaults = defaultInputs();
  const scenarios = (Array.isArray(src.scenarios) ? src.scenarios : [])
    .filter((s) => s && typeof s === "object")
    .map((s) => {
      let id = typeof s.id === "string" && s.id ? s.id : newId();
      if (seen.has(id)) id = newId();
      seen.add(id);
      const name = typeof s.name === "string" && s.name.trim() ? s.name.trim().slice(0, 80) : "תרחיש";
      return {
        id,
        name,
        inputs: normalizeInputs(s.inputs, defaults),
        actuals: normalizeActuals(s.actuals),
        actualsFile: typeof s.actualsFile === "string" ? s.actualsFile : null,
      };
    });
  if (!scenarios.length) scenarios.push(newScenario("התוכנית שלי"));
  const activeId = scenarios.some((s) => s.id === src.activeId) ? src.activeId : scenarios[0].id;
  const a = src.assistant && typeof src.assistant === "object" ? src.assistant : {};
  const messages = (Array.isArray(a.messages) ? a.messages : [])
    .filter((m) => m && (m.role === "user" || m.role === "assistant") && typeof m.content === "string")
    .slice(-MAX_SAVED_MESSAGES)
    .map((m) => ({ role: m.role, content: m.content, ...(m.usage ? { usage: m.usage } : {}), ...(m.model ? { model: m.model } : {}), ...(m.role === "assistant" && typeof m.stopReason === "string" ? { stopReason: m.stopReason } : {}) }));
  const compareId = scenarios.some((s) => s.id === src.compareId && s.id !== activeId) ? src.compareId : "";
  return {
    version: STATE_VERSION,
    scenarios,
    activeId,
    compareId,
    assistant: { model: typeof a.model === "string" ? a.model : "", messages },
  };
}

export function activeScenario(state) {
  return state.scenarios.find((s) => s.id === state.activeId) ?? state.scenarios[0];
}

// A name not yet used, "שם (2)", "שם (3)"...
export function uniqueName(state, base) {
  const names = new Set(state.scenarios.map((s) => s.name));
  if (!names.has(base)) return base;
  for (let i = 2; ; i++) if (!names.has(`${base} (${i})`)) return `${base} (${i})`;
}

export function duplicateScenario(state, id) {
  const src = state.scenarios.find((s) => s.id === id);
  if (!src) return null;
  const copy = {
    ...structuredClone(src),
    id: newId(),
    name: uniqueName(state, `${src.name} · עותק`),
  };
  state.scenarios.splice(state.scenarios.indexOf(src) + 1, 0, copy);
  state.activeId = copy.id;
  return copy;
}

export function deleteScenario(state, id) {
  const i = state.scenarios.findIndex((s) => s.id === id);
  if (i < 0 || state.scenarios.length === 1) return false;
  state.scenarios.splice(i, 1);
  if (state.activeId === id) state.activeId = state.scenarios[Math.max(0, i - 1)].id;
  return true;
}

export function trimMessages(messages) {
  return messages.slice(-MAX_SAVED_MESSAGES);
}
