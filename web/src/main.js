// The page: form, results, charts, scenarios, files and printing.

import { $, el, numEl, show } from "./dom.js";
import { call, fetchSource, hasBridge, bridgeProblem } from "./bridge.js";
import { money, pct, rate, num, fetchedText, monthName, monthShortName, isolateName } from "./format.js";
import { runForecast, yearlyRows } from "./plan.js";
import { monthEnds, toShekels } from "./market.js";
import { chainCPI } from "./cpi.js";
import { alignMonths, growthFactors, runHistorical, rollingWindows } from "./history.js";
import { TRACKS, trackOf, CURRENCY_NAMES } from "./tracks.js";
import { keyToSeconds, keyToText, textToKey, keyYear, keyMonth, monthKey, currentKey } from "./months.js";
import { toCSV, parseActuals } from "./csv.js";
import {
  normalizeState, normalizeInputs, activeScenario, newScenario, uniqueName,
  duplicateScenario, deleteScenario,
} from "./state.js";
import { drawLineChart, clearChart, preparePrintImages } from "./charts.js";
import { screenContext } from "./context.js";
import { createSaver, unusableStateReason } from "./saving.js";
import { initAssistant, refreshAssistant } from "./assistant.js";

const timings = (window.__zivraTimings = window.__zivraTimings || {});
timings.firstScript = performance.now();

const FIRST_YEAR = 1985;
const MONTH_NAMES = ["ינואר", "פברואר", "מרץ", "אפריל", "מאי", "יוני", "יולי", "אוגוסט", "ספטמבר", "אוקטובר", "נובמבר", "דצמבר"];
const NUMBER_FIELDS = ["initial", "monthly", "depositGrowth", "depositFee", "balanceFee", "years", "annualReturn", "inflation"];
const MONTH_FIELDS = ["planStart", "startMonth", "endMonth"];

// The state is replaced by the saved one once loadState answers; until then
// the defaults are on screen, so the page is usable at once.
let state = normalizeState({});
window.__appState = state;
let view = null; // what is on screen, for the assistant and the CSV export

// ---------------------------------------------------------------- saving

const saver = createSaver({
  save: () => call("saveState", { state }),
  onStatus: saveStatus,
});

function changed() {
  window.__appState = state;
  if (hasBridge()) saver.changed();
}

function saveStatus(s) {
  timings.saveStatus = s.kind;
  if (s.kind === "blocked") {
    $("load-problem-text").textContent = s.message;
    show($("load-problem"), true);
  } else if (s.kind === "save-failed") {
    $("save-problem-text").textContent = s.message;
    show($("save-problem"), true);
  } else if (s.kind === "saved") {
    show($("save-problem"), false);
  }
  if (s.kind !== "blocked") show($("load-problem"), false);
}

// Reads the saved plans; on failure the page keeps working on the defaults
// but saves nothing until the user decides (see saving.js).
async function loadSaved() {
  let raw;
  try {
    raw = await call("loadState");
  } catch (e) {
    saver.loadFailed(e.message);
    return false;
  }
  const reason = unusableStateReason(raw);
  if (reason) {
    saver.loadFailed(reason);
    return false;
  }
  state = normalizeState(raw);
  window.__appState = state;
  saver.loaded();
  show($("load-problem"), false);
  return true;
}

function initSaving() {
  $("load-retry").addEventListener("click", async () => {
    if (await loadSaved()) showState();
  });
  $("load-overwrite").addEventListener("click", () => {
    const ok = window.confirm("התוכניות השמורות יוחלפו בתוכנית שעל המסך ולא יהיה אפשר לשחזר אותן. להמשיך?");
    if (ok) saver.allowOverwrite();
  });
  $("save-retry").addEventListener("click", () => saver.flush());
}

export function stateChanged() {
  changed();
}

export function appState() {
  return state;
}

export function currentView() {
  return view;
}

function notify(text) {
  $("notice-text").textContent = text;
  show($("notice"), !!text);
}

// ---------------------------------------------------------------- form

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

function writeForm(inputs) {
  $(inputs.mode === "historical" ? "mode-historical" : "mode-forecast").checked = true;
  for (const f of NUMBER_FIELDS) $(f).value = String(inputs[f]);
  $("taxMode").value = inputs.taxMode;
  $("symbol").value = inputs.symbol;
  for (const f of MONTH_FIELDS) {
    const key = textToKey(inputs[f]);
    $(`${f}-month`).value = String(keyMonth(key));
    $(`${f}-year`).value = String(keyYear(key));
  }
  modeFields(inputs);
}

function readForm() {
  const raw = { mode: $("mode-historical").checked ? "historical" : "forecast" };
  for (const f of NUMBER_FIELDS) {
    const input = $(f);
    const ok = input.value.trim() !== "" && Number.isFinite(Number(input.value));
    input.setAttribute("aria-invalid", ok ? "false" : "true");
    raw[f] = ok ? Number(input.value) : undefined;
  }
  raw.taxMode = $("taxMode").value;
  raw.symbol = $("symbol").value;
  for (const f of MONTH_FIELDS) raw[f] = `${$(`${f}-year`).value}-${$(`${f}-month`).value}`;
  // A field left empty while typing keeps its last good value.
  const prev = activeScenario(state).inputs;
  for (const f of NUMBER_FIELDS) if (raw[f] === undefined) raw[f] = prev[f];
  return normalizeInputs(raw);
}

function modeFields(inputs) {
  const historical = inputs.mode === "historical";
  show($("forecast-fields"), !historical);
  show($("historical-fields"), historical);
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

function onFormInput() {
  const scenario = activeScenario(state);
  scenario.inputs = readForm();
  modeFields(scenario.inputs);
  changed();
  scheduleCompute();
}

// ---------------------------------------------------------------- computing

let computeTimer = 0;
let computeRun = 0;

function scheduleCompute() {
  clearTimeout(computeTimer);
  computeTimer = setTimeout(compute, 120);
}

async function compute(refresh = false) {
  const run = ++computeRun;
  const scenario = activeScenario(state);
  const inputs = scenario.inputs;
  if (inputs.mode === "forecast") {
    show($("data-panel"), false);
    const result = runForecast(inputs);
    const startKey = textToKey(inputs.planStart);
    view = { result, startKey, endKey: startKey + result.months, real: "forecast" };
    renderResults(scenario, view);
    return;
  }
  show($("data-panel"), true);
  $("data-error").hidden = true;
  $("summary-caption").textContent = "טוען נתונים…";
  let data;
  try {
    data = await historicalData(inputs, refresh);
  } catch (e) {
    if (run !== computeRun) return;
    view = null;
    renderDataError(e.message);
    renderEmpty("אין נתונים לחישוב היסטורי של המסלול הזה כרגע.");
    return;
  }
  if (run !== computeRun) return;
  timings.dataReady ??= performance.now();
  renderSources(data.sources);
  const { aligned, growth } = data;
  const wantedStart = textToKey(inputs.startMonth);
  const wantedEnd = textToKey(inputs.endMonth);
  const result = runHistorical(inputs, aligned, wantedStart, wantedEnd, growth);
  if (!result) {
    view = null;
    renderEmpty(`בטווח שנבחר אין מספיק נתונים. יש נתונים מ${monthName(aligned.first)} עד ${monthName(aligned.last)}.`);
    return;
  }
  const rolling = rollingWindows(inputs, aligned, result.endKey - result.startKey, growth);
  timings.computed ??= performance.now();
  view = {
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
  renderResults(scenario, view);
}

// Prepared series by source answers, so that moving a slider does not redo
// the month-end resampling of thirty years of daily bars.
const prepared = new Map();

async function historicalData(inputs, refresh) {
  const track = trackOf(inputs.symbol);
  const [market, rate, cpi] = await Promise.allSettled([
    fetchSource("history", { symbol: track.symbol }, refresh),
    track.rate ? fetchSource("history", { symbol: track.rate }, refresh) : Promise.resolve(null),
    fetchSource("cpi", {}, refresh),
  ]);
  const sources = [
    { what: `מסלול: ${track.name}`, settled: market },
    ...(track.rate ? [{ what: `שער ה${CURRENCY_NAMES[track.currency]} בשקלים`, settled: rate }] : []),
    { what: "מדד המחירים לצרכן", settled: cpi },
  ];
  renderSources(sources);
  if (market.status === "rejected") throw market.reason;
  if (rate.status === "rejected") throw rate.reason;
  const cpiEnvelope = cpi.status === "fulfilled" ? cpi.value : null;
  const id = [track.symbol, market.value.fetchedAt, rate.value?.fetchedAt, cpiEnvelope?.fetchedAt].join("|");
  let p = prepared.get(id);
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
    prepared.set(id, p);
  }
  return { ...p, sources, marketEnvelope: market.value, cpiEnvelope };
}

// ---------------------------------------------------------------- rendering

function renderSources(sources) {
  const list = $("data-sources");
  list.textContent = "";
  for (const s of sources) {
    const li = el("li", null, el("span", { class: "what" }, s.what));
    if (!s.settled) li.append(el("span", { class: "badge" }, "טוען…"));
    else if (s.settled.status === "rejected") li.append(el("span", { class: "badge offline" }, "לא זמין"));
    else {
      const env = s.settled.value;
      li.append(
        el("span", null, env.source ?? ""),
        el("span", null, "עודכן: ", el("bdi", null, fetchedText(env.fetchedAt))),
        env.offline
          ? el("span", { class: "badge offline" }, "אין חיבור · מהשמירה האחרונה")
          : env.cached
            ? el("span", { class: "badge" }, "מהמטמון")
            : el("span", { class: "badge fresh" }, "עודכן עכשיו"),
      );
    }
    list.append(li);
  }
}

function renderDataError(message) {
  const box = $("data-error");
  box.textContent = "";
  box.append(
    el("strong", null, "לא ניתן להציג חישוב היסטורי. "),
    message,
    el("br"),
    "כשיהיה חיבור לרשת אפשר ללחוץ על ״רענון הנתונים״. בינתיים מצב התחזית עובד כרגיל.",
  );
  box.className = "callout error";
  box.hidden = false;
}

function renderEmpty(message) {
  $("summary").textContent = "";
  $("summary").append(el("p", { class: "note" }, message));
  $("summary-caption").textContent = "";
  $("summary-note").textContent = "";
  clearChart($("chart"), "");
  clearChart($("rolling-chart"), "");
  show($("rolling-panel"), false);
  $("yearly").textContent = "";
  $("chart-legend").textContent = "";
  $("chart-readout").textContent = "";
  $("actuals-note").textContent = "";
}

function card(label, value, realValue, main = false) {
  return el(
    "div",
    { class: main ? "card main" : "card" },
    el("div", { class: "k" }, label),
    el("div", { class: "v" }, numEl(money(value), value)),
    realValue === undefined ? null : el("div", { class: "r" }, "ריאלי: ", numEl(money(realValue), realValue)),
  );
}

function realBasis(v) {
  const inputs = activeScenario(state).inputs;
  if (v.real === "forecast") return `ריאלי: בכסף של היום, לפי אינפלציה משוערת של ${rate(inputs.inflation)} בשנה.`;
  if (v.real === "cpi") return `ריאלי: בכסף של ${monthName(v.startKey)}, לפי מדד המחירים לצרכן של הלמ״ס.`;
  return "אין נתוני מדד המחירים לצרכן, ולכן לא חושבו ערכים ריאליים.";
}

function renderResults(scenario, v) {
  const r = v.result;
  const inputs = scenario.inputs;
  const hasReal = v.real !== "none";
  const deflator = r.balance / r.realBalance;
  const real = (x) => (hasReal ? x : undefined);
  const summary = $("summary");
  summary.textContent = "";
  summary.append(
    card("נשאר אחרי מס", r.net, real(r.realNet), true),
    card("היתרה בקופה", r.balance, real(r.realBalance)),
    card("סך ההפקדות", r.contributed, real(r.realContributed)),
    card("הרווח מההשקעה", r.gain, real(r.realGain)),
    card("דמי ניהול ששולמו", r.fees),
    card("מס במשיכה", r.tax, real(r.tax / deflator)),
  );
  const years = r.months / 12;
  $("summary-caption").textContent =
    `${monthName(v.startKey)} עד ${monthName(v.endKey)} · ${num(Math.round(years * 10) / 10)} שנים`;
  const notes = [realBasis(v)];
  if (inputs.mode === "historical") {
    const t = trackOf(inputs.symbol);
    notes.push(t.fund ? "הקרן צומחת לפי המחיר המתואם, כולל חלוקות." : "המדד צומח לפי המחיר בלבד, בלי דיבידנדים.");
    if (v.clipped) notes.push(`התקופה הותאמה לטווח הנתונים הזמין (${monthName(v.aligned.first)} עד ${monthName(v.aligned.last)}).`);
    if (v.cpiError) notes.push(`מדד המחירים: ${v.cpiError}`);
  }
  if (inputs.taxMode === "real25" && !hasReal) notes.push("בלי מדד, המס חושב על הרווח הנומינלי.");
  $("summary-note").textContent = notes.join(" ");
  renderChart(scenario, v);
  renderRolling(v);
  renderTable(scenario, v);
  document.dispatchEvent(new CustomEvent("zivra:results"));
}

const COLORS = { balance: "#0a6660", real: "#6d3fa6", contrib: "#5c6970", actual: "#b3431a", net: "#0a6660" };

function legend(container, items) {
  container.textContent = "";
  for (const it of items) {
    container.append(
      el("span", null, el("span", { class: `sw${it.dash ? " dash" : ""}${it.dot ? " dot" : ""}`, style: null, "data-c": it.color }), it.label),
    );
  }
  // Colours are set from script: inline style attributes are kept out of the markup.
  container.querySelectorAll(".sw").forEach((sw) => {
    sw.style.background = sw.dataset.c;
    sw.style.color = sw.dataset.c;
  });
}

function renderChart(scenario, v) {
  const rows = v.result.rows;
  const x = rows.map((row) => keyToSeconds(v.startKey + row.months));
  const hasReal = v.real !== "none";
  const series = [
    { label: "סך ההפקדות", color: COLORS.contrib, values: rows.map((row) => row.contributed), width: 1.5 },
    { label: "היתרה", color: COLORS.balance, values: rows.map((row) => row.balance), width: 2.5 },
  ];
  if (hasReal) series.push({ label: "היתרה, ריאלי", color: COLORS.real, values: rows.map((row) => row.realBalance), dash: [6, 4] });
  const actuals = scenario.actuals ?? [];
  let matched = 0;
  if (actuals.length) {
    const byKey = new Map(actuals.map((a) => [a.key, a]));
    const values = rows.map((row) => {
      const a = byKey.get(v.startKey + row.months);
      if (a) matched++;
      return a ? a.balance : null;
    });
    series.push({ label: "היתרה בפועל", color: COLORS.actual, values, points: true });
  }
  legend($("chart-legend"), series.map((s) => ({ label: s.label, color: s.color, dash: !!s.dash, dot: !!s.points })));
  const readout = $("chart-readout");
  drawLineChart($("chart"), {
    x,
    series,
    onCursor: (i) => {
      if (i === null || i === undefined || !rows[i]) { readout.textContent = ""; return; }
      readout.textContent = "";
      readout.append(monthShortName(v.startKey + rows[i].months) + ": ");
      series.forEach((s, j) => {
        const val = s.values[i];
        if (val === null || val === undefined) return;
        if (j) readout.append(" · ");
        readout.append(s.label + " ", numEl(money(val), val));
      });
    },
  });
  const note = $("actuals-note");
  if (actuals.length) {
    const last = actuals[actuals.length - 1];
    const deposited = actuals.reduce((sum, a) => sum + a.deposit, 0);
    note.textContent = "";
    note.append(
      `נתונים בפועל מהקובץ ${isolateName(scenario.actualsFile ?? "")}: ${actuals.length} חודשים, ${matched} מהם בטווח הגרף. סך ההפקדות בפועל `,
      numEl(money(deposited), deposited),
      `, היתרה האחרונה (${monthName(last.key)}) `,
      numEl(money(last.balance), last.balance),
      ". ",
    );
    const remove = el("button", { type: "button", class: "ghost" }, "הסרת הנתונים בפועל");
    remove.addEventListener("click", () => {
      scenario.actuals = [];
      scenario.actualsFile = null;
      changed();
      compute();
    });
    note.append(remove);
  } else note.textContent = "";
}

function renderRolling(v) {
  const panel = $("rolling-panel");
  const r = v.rolling;
  if (!r) { show(panel, false); return; }
  show(panel, true);
  const months = r.months;
  $("rolling-caption").textContent =
    `${num(r.count)} תקופות של ${num(Math.round((months / 12) * 10) / 10)} שנים, לפי חודש ההתחלה` +
    (r.real ? ` · נשאר אחרי מס, בכסף של תחילת כל תקופה` : " · נשאר אחרי מס, נומינלי");
  const stats = $("rolling-stats");
  stats.textContent = "";
  const cell = (label, value, sub) =>
    el("div", { class: "card" }, el("div", { class: "k" }, label), el("div", { class: "v" }, numEl(money(value), value)), sub ? el("div", { class: "r" }, sub) : null);
  stats.append(
    cell("הגרועה ביותר", r.worst.value, `החל מ${monthShortName(r.worst.start)}`),
    cell("אחוזון 10", r.p10),
    cell("חציון", r.p50),
    cell("אחוזון 90", r.p90),
    cell("הטובה ביותר", r.best.value, `החל מ${monthShortName(r.best.start)}`),
    el(
      "div",
      { class: "card" },
      el("div", { class: "k" }, r.real ? "הפסידו בערכים ריאליים" : "הפסידו כסף"),
      el("div", { class: "v" }, numEl(pct(r.lossShare), r.lossShare > 0 ? -1 : 1)),
      el("div", { class: "r" }, "מהתקופות"),
    ),
  );
  const x = r.starts.map(keyToSeconds);
  const series = [
    { label: r.real ? "ההפקדות, ריאלי" : "ההפקדות", color: COLORS.contrib, values: Array.from(r.costs), width: 1.5 },
    { label: "נשאר אחרי מס", color: COLORS.real, values: Array.from(r.nets), width: 2 },
  ];
  legend($("rolling-legend"), series.map((s) => ({ label: s.label, color: s.color })));
  const readout = $("rolling-readout");
  drawLineChart($("rolling-chart"), {
    x,
    series,
    height: 240,
    onCursor: (i) => {
      readout.textContent = "";
      if (i === null || i === undefined || i >= r.count) return;
      readout.append(
        `החל מ${monthShortName(r.starts[i])}: נשאר אחרי מס `,
        numEl(money(r.nets[i]), r.nets[i]),
        " · הפקדות ",
        numEl(money(r.costs[i]), r.costs[i]),
      );
    },
  });
}

export function tableRows(scenario, v) {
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

function renderTable(scenario, v) {
  const { header, rows } = tableRows(scenario, v);
  const table = $("yearly");
  table.textContent = "";
  table.append(el("caption", { class: "visually-hidden" }, "טבלת התוצאות לפי שנים"));
  table.append(el("thead", null, el("tr", null, header.map((h) => el("th", { scope: "col" }, h)))));
  const body = el("tbody");
  for (const cells of rows) {
    const tr = el("tr");
    cells.forEach((c, i) => {
      if (i === 0) tr.append(el("th", { scope: "row" }, numEl(String(c), c)));
      else if (i === 1) tr.append(el("td", null, monthShortName(textToKey(c))));
      else tr.append(el("td", { class: "n" }, numEl(money(c), c)));
    });
    body.append(tr);
  }
  table.append(body);
}

// ---------------------------------------------------------------- scenarios

function renderScenarioSelect() {
  const select = $("scenario-select");
  select.textContent = "";
  for (const s of state.scenarios) select.append(el("option", { value: s.id }, s.name));
  select.value = state.activeId;
  $("scenario-delete").disabled = state.scenarios.length < 2;
}

function switchTo(id) {
  state.activeId = id;
  renderScenarioSelect();
  writeForm(activeScenario(state).inputs);
  changed();
  compute();
}

function initScenarios() {
  $("scenario-select").addEventListener("change", (e) => switchTo(e.target.value));
  $("scenario-new").addEventListener("click", () => {
    const s = newScenario(uniqueName(state, "תרחיש חדש"));
    state.scenarios.push(s);
    switchTo(s.id);
    startRename();
  });
  $("scenario-duplicate").addEventListener("click", () => {
    const copy = duplicateScenario(state, state.activeId);
    if (copy) switchTo(copy.id);
  });
  $("scenario-delete").addEventListener("click", () => {
    const s = activeScenario(state);
    if (!window.confirm(`למחוק את התרחיש "${s.name}"?`)) return;
    if (deleteScenario(state, s.id)) switchTo(state.activeId);
  });
  $("scenario-rename").addEventListener("click", startRename);
  $("rename-save").addEventListener("click", finishRename);
  $("rename-cancel").addEventListener("click", () => { show($("rename-bar"), false); $("scenario-select").focus(); });
  $("rename-input").addEventListener("keydown", (e) => {
    if (e.key === "Enter") finishRename();
    if (e.key === "Escape") { show($("rename-bar"), false); $("scenario-select").focus(); }
  });
}

function startRename() {
  const input = $("rename-input");
  input.value = activeScenario(state).name;
  show($("rename-bar"), true);
  input.focus();
  input.select();
}

function finishRename() {
  const name = $("rename-input").value.trim();
  if (name) {
    activeScenario(state).name = name.slice(0, 80);
    renderScenarioSelect();
    changed();
  }
  show($("rename-bar"), false);
  $("scenario-select").focus();
}

// ---------------------------------------------------------------- files and printing

function safeFileName(name) {
  return name.replace(/[\\/:*?"<>|\u0000-\u001f]/g, " ").replace(/\s+/g, " ").trim() || "תוכנית";
}

async function exportCSV() {
  if (!view) { notify("אין תוצאות לייצוא."); return; }
  const scenario = activeScenario(state);
  const { header, rows } = tableRows(scenario, view);
  const text = toCSV([
    ["תרחיש", scenario.name],
    ["סוג החישוב", scenario.inputs.mode === "historical" ? `היסטורי · ${trackOf(scenario.inputs.symbol).name}` : "תחזית"],
    ["ערכים ריאליים", realBasis(view)],
    [],
    header,
    ...rows,
  ]);
  try {
    const r = await call("exportCSV", { content: text, filename: `זיברה - ${safeFileName(scenario.name)}.csv` });
    notify(r && r.saved ? `הטבלה נשמרה: ${isolateName(r.path)}` : "");
  } catch (e) {
    notify(e.message);
  }
}

async function importCSV() {
  let r;
  try {
    r = await call("importCSV", {});
  } catch (e) {
    notify(e.message);
    return;
  }
  if (!r || r.cancelled) return;
  try {
    const actuals = parseActuals(r.content);
    const scenario = activeScenario(state);
    scenario.actuals = actuals;
    scenario.actualsFile = r.filename ?? null;
    notify(`יובאו ${actuals.length} חודשים מהקובץ ${isolateName(r.filename ?? "")}.`);
    changed();
    compute();
  } catch (e) {
    notify(`לא ניתן לקרוא את הקובץ ${isolateName(r.filename ?? "")}: ${e.message}`);
  }
}

function fillPrintHead() {
  const scenario = activeScenario(state);
  const i = scenario.inputs;
  $("print-title").textContent = `דוח חיסכון · ${scenario.name}`;
  const list = $("print-inputs");
  list.textContent = "";
  // Only the numbers are isolated left to right; words stay in the
  // right-to-left flow around them.
  const items = [
    ["סוג החישוב", i.mode === "historical" ? "היסטורי" : "תחזית"],
    ["סכום התחלתי", numEl(money(i.initial), i.initial)],
    ["הפקדה חודשית", numEl(money(i.monthly), i.monthly)],
    ["גידול שנתי בהפקדה", numEl(rate(i.depositGrowth), i.depositGrowth)],
    ["דמי ניהול מהפקדה", numEl(rate(i.depositFee), i.depositFee)],
    ["דמי ניהול מהצבירה", [numEl(rate(i.balanceFee), i.balanceFee), " לשנה"]],
    ["מס במשיכה", $("taxMode").selectedOptions[0]?.textContent ?? ""],
  ];
  if (i.mode === "forecast") {
    items.push(
      ["אופק", [numEl(num(i.years), i.years), " שנים"]],
      ["תשואה משוערת", numEl(rate(i.annualReturn), i.annualReturn)],
      ["אינפלציה משוערת", numEl(rate(i.inflation), i.inflation)],
    );
  } else {
    items.push(["מסלול", trackOf(i.symbol).name]);
    if (view) items.push(["תקופה", `${monthName(view.startKey)} עד ${monthName(view.endKey)}`]);
  }
  for (const [k, val] of items) list.append(el("div", null, el("dt", null, k), el("dd", null, val)));
}

function preparePrint() {
  fillPrintHead();
  preparePrintImages();
}

async function printReport() {
  selectTab("plan");
  preparePrint();
  try {
    await call("print", {});
  } catch (e) {
    notify(e.message);
  }
}

// ---------------------------------------------------------------- tabs

function selectTab(which) {
  const plan = which === "plan";
  $("tab-plan").setAttribute("aria-selected", String(plan));
  $("tab-assistant").setAttribute("aria-selected", String(!plan));
  $("tab-plan").tabIndex = plan ? 0 : -1;
  $("tab-assistant").tabIndex = plan ? -1 : 0;
  show($("view-plan"), plan);
  show($("view-assistant"), !plan);
  if (!plan) refreshAssistant();
}

function initTabs() {
  $("tab-plan").addEventListener("click", () => selectTab("plan"));
  $("tab-assistant").addEventListener("click", () => selectTab("assistant"));
  for (const id of ["tab-plan", "tab-assistant"]) {
    $(id).addEventListener("keydown", (e) => {
      if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
        const next = id === "tab-plan" ? "assistant" : "plan";
        selectTab(next);
        $(`tab-${next}`).focus();
        e.preventDefault();
      }
    });
  }
}

// ---------------------------------------------------------------- start

function screenSummary() {
  return screenContext(activeScenario(state), view && { ...view, actualMonths: activeScenario(state).actuals.length });
}

async function start() {
  timings.moduleReady = performance.now();
  MONTH_FIELDS.forEach(fillMonthPicker);
  fillTracks();
  initScenarios();
  initTabs();
  const form = $("plan-form");
  form.addEventListener("input", onFormInput);
  form.addEventListener("change", onFormInput);
  form.addEventListener("submit", (e) => e.preventDefault());
  $("refresh-data").addEventListener("click", () => compute(true));
  $("export-csv").addEventListener("click", exportCSV);
  $("import-csv").addEventListener("click", importCSV);
  $("print").addEventListener("click", printReport);
  $("notice-close").addEventListener("click", () => notify(""));
  // The application's own print command prints without the page's button.
  window.addEventListener("beforeprint", preparePrint);
  initAssistant({ getState: () => state, changed, screenSummary });
  initSaving();

  renderScenarioSelect();
  writeForm(activeScenario(state).inputs);
  const problem = bridgeProblem();
  if (problem) {
    notify(problem);
    compute();
    return;
  }
  await loadSaved();
  timings.stateLoaded = performance.now();
  showState();
}

function showState() {
  renderScenarioSelect();
  writeForm(activeScenario(state).inputs);
  if (!$("view-assistant").hidden) refreshAssistant();
  compute();
}

start();
