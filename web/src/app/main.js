// The page's state and wiring: the saved plans, the results of the active
// scenario, and the buttons that reach the bridge. Drawing is left to the views.

import { $ } from "../views/dom.js";
import { call, fetchSource, hasBridge, bridgeProblem } from "./bridge.js";
import { isolateName } from "../plan/format.js";
import { trackOf } from "../plan/tracks.js";
import { toCSV, parseActuals, exampleActualsCSV, EXAMPLE_FILENAME } from "../plan/csv.js";
import { normalizeState, normalizeInputs, activeScenario } from "../plan/state.js";
import { preparePrintImages, restoreScreenCharts } from "../views/charts.js";
import { screenContext } from "../plan/context.js";
import { createSaver, unusableStateReason } from "../plan/saving.js";
import { initAssistant, refreshAssistant } from "./assistant.js";
import { fetchTrackSources, sourceList, historicalData } from "../plan/plan_data.js";
import { forecastView, historicalView, shortRangeMessage, exportRows, exportFileName } from "../plan/results.js";
import { fillChoices, writeForm, readForm, modeFields, settleField } from "../views/form_view.js";
import { showDataPanel, showLoading, renderSources, renderDataError, renderNoPeriod } from "../views/data_view.js";
import { renderResults, renderEmpty } from "../views/results_view.js";
import { renderRolling } from "../views/chart_view.js";
import { initScenarios, renderScenarioSelect } from "../views/scenarios_view.js";
import { fillPrintHead, fillPrintTable } from "../views/print_view.js";
import { initImportHelp } from "../views/import_help_view.js";
import { initTabs, selectTab, assistantShown } from "../views/tabs_view.js";
import { initFocusWrap } from "../views/focus_wrap.js";
import { notify, showSaveStatus, hideLoadProblem } from "../views/notices_view.js";
import { initDerivedResults, refreshDerivedResults, hideDerivedResults, derivedSummary, shownWithdrawal } from "./derived_results.js";

const timings = (window.__zivraTimings = window.__zivraTimings || {});
timings.firstScript = performance.now();

// The state is replaced by the saved one once loadState answers; until then
// the defaults are on screen, so the page is usable at once.
let state = normalizeState({});
window.__appState = state;
let view = null; // what is on screen, for the assistant and the CSV export

// ---------------------------------------------------------------- saving

const saver = createSaver({
  save: () => call("saveState", { state }),
  onStatus: (s) => {
    timings.saveStatus = s.kind;
    showSaveStatus(s);
  },
});

function changed() {
  window.__appState = state;
  if (hasBridge()) saver.changed();
}

// Reads the saved plans; on failure the page keeps working on the defaults
// but saves nothing until the user decides (see saving.js).
async function loadSaved() {
  let raw;
  try {
    raw = await call("loadState");
    timings.stateAnswered ??= performance.now();
  } catch (e) {
    saver.loadFailed(e.message);
    return false;
  }
  const reason = unusableStateReason(raw);
  if (reason) {
    saver.loadFailed(reason);
    return false;
  }
  askDataEarly(raw);
  state = normalizeState(raw);
  timings.stateRead ??= performance.now();
  window.__appState = state;
  saver.loaded();
  hideLoadProblem();
  return true;
}

// A state of many plans takes a while to read: the data of the plan on screen is asked for
// first, and the plan's run then finds the answers on their way (fetchSource keeps them).
function askDataEarly(raw) {
  const plans = (Array.isArray(raw?.scenarios) ? raw.scenarios : []).filter((s) => s && typeof s === "object");
  const inputs = normalizeInputs(activeScenario({ scenarios: plans, activeId: raw.activeId })?.inputs);
  if (inputs.mode === "historical") fetchTrackSources(trackOf(inputs.symbol), (action, payload) => fetchSource(action, payload, false));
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

// ---------------------------------------------------------------- computing

function onFormInput(e) {
  const scenario = activeScenario(state);
  scenario.inputs = readForm(scenario.inputs);
  if (e?.type === "change") settleField(e.target, scenario.inputs);
  modeFields(scenario.inputs);
  changed();
  scheduleCompute();
}

let computeTimer = 0;
let computeRun = 0;

function scheduleCompute() {
  clearTimeout(computeTimer);
  computeTimer = setTimeout(compute, 120);
}

// Prepared series by source answers (see plan_data.js), for the life of the page.
const prepared = new Map();

// Each source shows as loading until its own answer comes; a run that a
// later one superseded draws nothing.
async function loadHistory(inputs, refresh, run) {
  const track = trackOf(inputs.symbol);
  const settled = await fetchTrackSources(
    track,
    (action, payload) => fetchSource(action, payload, refresh),
    (soFar) => {
      if (run === computeRun) renderSources(sourceList(track, soFar));
    },
  );
  return historicalData(track, settled, prepared);
}

// The data of a plan's track without touching the data panel: for the band
// of a forecast and for the second plan of a comparison.
async function quietHistory(inputs) {
  const track = trackOf(inputs.symbol);
  const settled = await fetchTrackSources(track, (action, payload) => fetchSource(action, payload, false));
  return historicalData(track, settled, prepared);
}

// An input of the plan on screen set from outside the form (the band's track).
function setInput(name, value) {
  const scenario = activeScenario(state);
  scenario.inputs = normalizeInputs({ ...scenario.inputs, [name]: value });
  writeForm(scenario.inputs);
  changed();
  compute();
}

// From a backtest that cannot be shown, to the forecast, which always can.
function switchToForecast() {
  const scenario = activeScenario(state);
  scenario.inputs = { ...scenario.inputs, mode: "forecast" };
  writeForm(scenario.inputs);
  changed();
  compute();
}

// ---------------------------------------------------------------- after the chart

// What the page draws once the chart is on screen, by name, in the order asked:
// the chart library draws after the task that made it, so whatever else that
// task drew would hold the chart back. A later request of the same name takes
// the place of the earlier one. They wait for the run's chart, or for its end
// without one (chartSettled).
const afterChart = new Map();
let afterChartAsked = false;

function drawAfterChart() {
  afterChartAsked = false;
  const tasks = [...afterChart.values()];
  afterChart.clear();
  for (const task of tasks) task();
}

function whenChartShown(name, task) {
  afterChart.delete(name);
  afterChart.set(name, task);
}

// The results are drawn, or the run ended without them: what waits follows
// after the next frame.
function chartSettled() {
  if (afterChartAsked || !afterChart.size) return;
  afterChartAsked = true;
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    drawAfterChart();
  };
  // After the next frame; a page whose frames are held back (a hidden window)
  // does not wait for one.
  if (typeof requestAnimationFrame === "function" && document.visibilityState !== "hidden") {
    requestAnimationFrame(() => setTimeout(once, 0));
  }
  setTimeout(once, 200);
}

// Whatever reads what the panels show (the file, the print, the assistant) or
// draws them anew first has them drawn.
function drawPending() {
  if (afterChart.size) drawAfterChart();
}

// The changed summary, spoken by the window; a toolkit that cannot announce still answers,
// and a page without the bridge has no one to tell.
function announceSummary(text) {
  if (hasBridge()) call("announce", { text }).catch(() => {});
}

function showResults(scenario, data = null) {
  const shown = view;
  renderResults(scenario, shown, () => {
    scenario.actuals = [];
    scenario.actualsFile = null;
    changed();
    compute();
  }, announceSummary);
  whenChartShown("results", () => {
    renderRolling(shown);
    refreshDerivedResults(scenario, shown, data);
    document.dispatchEvent(new CustomEvent("zivra:results"));
  });
  chartSettled();
}

// A later run supersedes an earlier one whose data is still on its way.
async function compute(refresh = false) {
  drawPending();
  const run = ++computeRun;
  const scenario = activeScenario(state);
  const inputs = scenario.inputs;
  if (inputs.mode === "forecast") {
    showDataPanel(false);
    view = forecastView(inputs);
    showResults(scenario);
    return;
  }
  showDataPanel(true);
  showLoading();
  let data;
  try {
    data = await loadHistory(inputs, refresh, run);
  } catch (e) {
    if (run !== computeRun) return;
    view = null;
    hideDerivedResults();
    renderDataError(e.message, switchToForecast, e.advice ?? null);
    renderEmpty();
    chartSettled();
    return;
  }
  if (run !== computeRun) return;
  timings.dataReady ??= performance.now();
  view = historicalView(inputs, data);
  if (!view) {
    hideDerivedResults();
    renderNoPeriod(shortRangeMessage(data.aligned), switchToForecast);
    renderEmpty();
    chartSettled();
    return;
  }
  timings.computed ??= performance.now();
  showResults(scenario, data);
}

// ---------------------------------------------------------------- files and printing

async function exportCSV() {
  drawPending();
  if (!view) { notify("אין תוצאות לייצוא."); return; }
  const scenario = activeScenario(state);
  const text = toCSV(exportRows(scenario, view, shownWithdrawal()));
  try {
    const r = await call("exportCSV", { content: text, filename: exportFileName(scenario.name) });
    notify(r && r.saved ? `הטבלה נשמרה: ${isolateName(r.path)}` : "");
  } catch (e) {
    notify(e.message);
  }
}

// The import help's example file goes out through the same save panel.
async function saveExample() {
  try {
    const r = await call("exportCSV", { content: exampleActualsCSV(), filename: EXAMPLE_FILENAME });
    notify(r && r.saved ? `הקובץ לדוגמה נשמר: ${isolateName(r.path)}` : "");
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
    // A file that was not UTF-8 was read as the Windows Hebrew code page: the saver is told.
    const read = r.encoding === "windows-1255" ? " הקובץ אינו בקידוד UTF-8 ונקרא בקידוד העברי של Windows (Windows-1255)." : "";
    notify(`יובאו ${actuals.length} חודשים מהקובץ ${isolateName(r.filename ?? "")}.${read}`);
    changed();
    compute();
  } catch (e) {
    notify(`לא ניתן לקרוא את הקובץ ${isolateName(r.filename ?? "")}: ${e.message}`);
  }
}

function preparePrint() {
  drawPending();
  fillPrintHead(activeScenario(state), view);
  fillPrintTable(view, shownWithdrawal(), activeScenario(state).inputs);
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

// ---------------------------------------------------------------- start

function screenSummary() {
  drawPending();
  return screenContext(activeScenario(state), view && { ...view, actualMonths: activeScenario(state).actuals.length, derived: derivedSummary() });
}

async function start() {
  timings.moduleReady = performance.now();
  fillChoices();
  initScenarios({
    getState: () => state,
    changed,
    switched: () => {
      if (state.compareId === state.activeId) state.compareId = "";
      writeForm(activeScenario(state).inputs);
      changed();
      compute();
    },
  });
  initTabs(refreshAssistant);
  initFocusWrap();
  const form = $("plan-form");
  form.addEventListener("input", onFormInput);
  form.addEventListener("change", onFormInput);
  form.addEventListener("submit", (e) => e.preventDefault());
  $("refresh-data").addEventListener("click", () => compute(true));
  $("export-csv").addEventListener("click", exportCSV);
  $("import-csv").addEventListener("click", importCSV);
  $("print").addEventListener("click", printReport);
  initImportHelp({ saveExample, importFile: importCSV });
  $("notice-close").addEventListener("click", () => notify(""));
  // The application's own print command prints without the page's button.
  window.addEventListener("beforeprint", preparePrint);
  window.addEventListener("afterprint", restoreScreenCharts);
  initAssistant({ getState: () => state, changed, screenSummary });
  initDerivedResults({ getState: () => state, changed, loadData: quietHistory, recompute: () => compute(), setInput });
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

// The chart's data is asked for (a forecast's chart drawn) before the list of
// plans, long in a large state, is filled.
function showState() {
  renderScenarioSelect(true);
  writeForm(activeScenario(state).inputs);
  compute();
  whenChartShown("scenarios", () => renderScenarioSelect());
  if (assistantShown()) refreshAssistant();
}

start();
