// The scenario bar: choosing, adding, copying, renaming and deleting a plan.
//
// host: {getState() (the state is replaced when the saved plans load),
// changed() after the state changed, switched() after another scenario became
// the active one}.

import { $, fillOptions, show } from "./dom.js";
import { activeScenario, newScenario, uniqueName, duplicateScenario, deleteScenario } from "../plan/state.js";

let host = null;

// activeOnly: the list holds only the plan on screen, which is all a closed
// list shows, so that a first frame does not wait for thousands of plans.
export function renderScenarioSelect(activeOnly = false) {
  const state = host.getState();
  const select = $("scenario-select");
  fillOptions(select, (activeOnly ? [activeScenario(state)] : state.scenarios).map((s) => [s.id, s.name]));
  select.value = state.activeId;
  $("scenario-delete").disabled = state.scenarios.length < 2;
}

function switchTo(id) {
  host.getState().activeId = id;
  renderScenarioSelect();
  host.switched();
}

export function initScenarios(h) {
  host = h;
  $("scenario-select").addEventListener("change", (e) => switchTo(e.target.value));
  $("scenario-new").addEventListener("click", () => {
    const state = host.getState();
    const s = newScenario(uniqueName(state, "תרחיש חדש"));
    state.scenarios.push(s);
    switchTo(s.id);
    startRename();
  });
  $("scenario-duplicate").addEventListener("click", () => {
    const state = host.getState();
    const copy = duplicateScenario(state, state.activeId);
    if (copy) switchTo(copy.id);
  });
  $("scenario-delete").addEventListener("click", () => {
    const state = host.getState();
    const s = activeScenario(state);
    if (!window.confirm(`למחוק את התרחיש "${s.name}"?`)) return;
    if (deleteScenario(state, s.id)) switchTo(state.activeId);
  });
  $("scenario-rename").addEventListener("click", startRename);
  $("rename-save").addEventListener("click", finishRename);
  $("rename-cancel").addEventListener("click", () => { show($("rename-bar"), false); $("scenario-select").focus(); });
  // The key is spent here: focus moves to the scenario list while the key is
  // still down, and its default action would then open the list.
  $("rename-input").addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== "Escape") return;
    e.preventDefault();
    if (e.key === "Enter") finishRename();
    else { show($("rename-bar"), false); $("scenario-select").focus(); }
  });
}

function startRename() {
  const input = $("rename-input");
  input.value = activeScenario(host.getState()).name;
  show($("rename-bar"), true);
  input.focus();
  input.select();
}

function finishRename() {
  const name = $("rename-input").value.trim();
  if (name) {
    activeScenario(host.getState()).name = name.slice(0, 80);
    renderScenarioSelect();
    host.changed();
  }
  show($("rename-bar"), false);
  $("scenario-select").focus();
}
