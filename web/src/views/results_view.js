// The results on screen: the summary cards and their notes, the charts and
// the yearly table, or none of them where there are no results.

import { $, el, numEl, show } from "./dom.js";
import { money, monthShortName } from "../plan/format.js";
import { textToKey } from "../plan/months.js";
import { clearChart } from "./charts.js";
import { feeCostLabel, netLabel, summaryCaption, summaryNotes, tableRows } from "../plan/results.js";
import { renderChart } from "./chart_view.js";

// No results: the panels go, so that no empty chart or table stands on the
// page; the data panel says why and what to do.
export function renderEmpty() {
  show($("result-panels"), false);
  $("summary").textContent = "";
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

// Makes `live` show `fresh` (its new children), keeping its nodes wherever the two have the
// same shape and changing only the text that differs, so that a screen reader reading the
// summary keeps its place there when the results change.
export function showInPlace(live, fresh) {
  const same = (a, b) => a.nodeType === b.nodeType && a.nodeName === b.nodeName;
  const old = [...live.childNodes];
  if (old.length !== fresh.length || !old.every((node, i) => same(node, fresh[i]))) {
    live.replaceChildren(...fresh);
    return;
  }
  old.forEach((node, i) => {
    const next = fresh[i];
    if (node.nodeType === Node.TEXT_NODE) {
      if (node.data !== next.data) node.data = next.data;
      return;
    }
    for (const name of node.getAttributeNames()) if (!next.hasAttribute(name)) node.removeAttribute(name);
    for (const name of next.getAttributeNames()) {
      const value = next.getAttribute(name);
      if (node.getAttribute(name) !== value) node.setAttribute(name, value);
    }
    showInPlace(node, [...next.childNodes]);
  });
}

// The summary as last shown, and so spoken when it next changes.
let lastSummary = null;

// A screen reader hears the summary when the results change, once a change, and not as the
// page opens: `announce` (the window's announcement) is given its text then. Neither the
// engine nor the screen reader passes a change of the page's own text on from a GTK window,
// live region or not (docs/accessibility.md), so the window speaks it.
export function speakSummary(cards, announce) {
  const text = cards.map((c) => [...c.childNodes].map((part) => part.textContent).join(" ")).join("; ");
  if (lastSummary !== null && text !== lastSummary) announce(text);
  lastSummary = text;
}

// sub: [label, amount] of the line under the value (the real value), or none.
// The value itself is in nominal shekels, and its label says so.
function card(label, value, sub, main = false) {
  return el(
    "div",
    { class: main ? "card main" : "card" },
    el("div", { class: "k" }, `${label}, נומינלי`),
    el("div", { class: "v" }, numEl(money(value), value)),
    sub ? el("div", { class: "r" }, `${sub[0]}: `, numEl(money(sub[1]), sub[1])) : null,
  );
}

// The summary and the chart. The panels below them (the rolling periods, the
// yearly table and the derived results) are drawn after the chart is on screen.
// onRemoveActuals() is called when the saver drops the scenario's imported actuals;
// announce(text) has the summary spoken when it changed.
export function renderResults(scenario, v, onRemoveActuals, announce) {
  const r = v.result;
  // Where the index does not reach the end the summary is nominal only.
  const real = (x) => (v.real !== "none" && Number.isFinite(x) ? ["ריאלי", x] : null);
  show($("result-panels"), true);
  const cards = [
    card(netLabel(scenario.inputs), r.net, real(r.realNet), true),
    card("היתרה בקופה", r.balance, real(r.realBalance)),
    card("סך ההפקדות", r.contributed, real(r.realContributed)),
    card("הרווח מההשקעה", r.gain, real(r.realGain)),
    card("דמי ניהול ששולמו", r.fees, Number.isFinite(v.realFeeCost) ? [`${feeCostLabel(scenario.inputs)}, ריאלי`, v.realFeeCost] : [feeCostLabel(scenario.inputs), v.feeCost]),
    card("מס במשיכה", r.tax, real(r.realTax)),
  ];
  speakSummary(cards, announce);
  showInPlace($("summary"), cards);
  $("summary-caption").textContent = summaryCaption(v);
  $("summary-note").textContent = summaryNotes(scenario.inputs, v).join(" ");
  renderChart(scenario, v, () => onRemoveActuals());
}

// The yearly table, through the withdrawal years when there are any.
export function renderTable(v, withdrawal = null, inputs = withdrawal?.inputs ?? {}) {
  const { header, rows } = tableRows(v, withdrawal, inputs);
  const table = $("yearly");
  fillTable(table, header, rows);
  table.prepend(el("caption", { class: "visually-hidden" }, "טבלת התוצאות לפי שנים"));
}

// The head and the rows of a yearly table, on screen or on a printed page.
export function fillTable(table, header, rows) {
  table.textContent = "";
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
