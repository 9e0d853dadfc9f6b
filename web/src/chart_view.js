// The two charts of the results: the plan month by month (with the actual
// balances of an imported file), and the outcome of every rolling window.

import { $, el, numEl, show } from "./dom.js";
import { money, monthName, monthShortName, isolateName, num, pct } from "./format.js";
import { keyToSeconds } from "./months.js";
import { drawLineChart, toneColor } from "./charts.js";

// Colours by role; the chart module gives each role its colour in the scheme on screen.
const COLORS = { balance: "balance", real: "real", contrib: "contrib", actual: "actual", net: "net" };

export function legend(container, items) {
  container.textContent = "";
  for (const it of items) {
    container.append(
      el("span", null, el("span", { class: `sw${it.dash ? " dash" : ""}${it.dot ? " dot" : ""}`, style: null, "data-c": it.color }), it.label),
    );
  }
  // Colours are set from script: inline style attributes are kept out of the markup.
  container.querySelectorAll(".sw").forEach((sw) => {
    sw.style.background = toneColor(sw.dataset.c);
    sw.style.color = toneColor(sw.dataset.c);
  });
}

// onRemoveActuals() is called when the saver drops the imported actuals.
export function renderChart(scenario, v, onRemoveActuals) {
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
    remove.addEventListener("click", onRemoveActuals);
    note.append(remove);
  } else note.textContent = "";
}

export function renderRolling(v) {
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
