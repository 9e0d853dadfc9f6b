// Two plans side by side on screen: the choice of the second plan, their
// balances by plan year on one chart, and the table of their differences.

import { $, el, fillOptions, numEl, show } from "./dom.js";
import { money, num, pct, points } from "../plan/format.js";
import { clearChart, drawLineChart } from "./charts.js";
import { legend } from "./chart_view.js";
import { compareRows, compareSeries } from "../plan/compare.js";

// state: the page state; the choice lists every plan but the one on screen.
export function renderCompareSelect(state) {
  const select = $("compare-select");
  const others = state.scenarios.filter((s) => s.id !== state.activeId);
  fillOptions(select, [["", "בלי השוואה"], ...others.map((s) => [s.id, s.name])]);
  select.value = state.compareId || "";
  select.disabled = state.scenarios.length < 2;
}

export function hideCompare(message) {
  // Without a second plan there is nothing to print.
  $("compare-panel").classList.add("compare-off");
  $("compare-body").hidden = true;
  $("compare-empty").hidden = false;
  $("compare-empty").textContent = message ?? (document.getElementById("compare-select").disabled
    ? "כדי להשוות, צרו או שכפלו תרחיש נוסף."
    : "בחרו תרחיש נוסף כדי לראות את שתי התוכניות זו לצד זו.");
  clearChart($("compare-chart"), "");
}

const cellText = (kind, v) => (kind === "money" ? money(v) : pct(v));

// a, b: {name, inputs, view}
export function renderCompare(a, b) {
  $("compare-panel").classList.remove("compare-off");
  $("compare-empty").hidden = true;
  $("compare-body").hidden = false;
  const { x, series } = compareSeries(a, b);
  const tone = { "a.balance": "balance", "b.balance": "other", "a.realBalance": "real", "b.realBalance": "otherReal" };
  const lines = series.map((s) => ({
    label: `${s.plan === "a" ? a.name : b.name}${s.field === "realBalance" ? ", ריאלי" : ""}`,
    color: tone[`${s.plan}.${s.field}`],
    values: s.values,
    dash: s.field === "realBalance" ? [6, 4] : undefined,
    width: s.field === "realBalance" ? 2 : 2.5,
  }));
  legend($("compare-legend"), lines.map((l) => ({ label: l.label, color: l.color, dash: !!l.dash })));
  const years = x.map((m) => m / 12);
  const readout = $("compare-readout");
  drawLineChart($("compare-chart"), {
    x: years,
    xYears: true,
    series: lines,
    height: 260,
    onCursor: (i) => {
      readout.textContent = "";
      if (i === null || i === undefined || i >= years.length) return;
      readout.append(`שנה ${num(Math.round(years[i] * 10) / 10)}: `);
      lines.forEach((l, j) => {
        const v = l.values[i];
        if (v === null || v === undefined) return;
        if (j) readout.append(" · ");
        readout.append(l.label + " ", numEl(money(v), v));
      });
    },
  });
  const table = $("compare-table");
  table.textContent = "";
  table.append(el("caption", { class: "visually-hidden" }, "ההבדלים בין שתי התוכניות"));
  table.append(el("thead", null, el("tr", null, el("th", { scope: "col" }, ""), el("th", { scope: "col" }, a.name), el("th", { scope: "col" }, b.name), el("th", { scope: "col" }, `ההפרש (${b.name} פחות ${a.name})`))));
  const body = el("tbody");
  for (const r of compareRows(a, b)) {
    const diff = r.kind === "money" ? (r.diff > 0 ? "+" : "") + money(r.diff) : `${r.diff > 0 ? "+" : ""}${points(r.diff * 100)} נק׳ אחוז`;
    body.append(el("tr", null,
      el("th", { scope: "row" }, r.label),
      el("td", { class: "n" }, numEl(cellText(r.kind, r.a), r.a)),
      el("td", { class: "n" }, numEl(cellText(r.kind, r.b), r.b)),
      // A difference is neither good nor bad by its sign (lower fees are less), so it is not coloured.
      el("td", { class: "n" }, numEl(diff, 0))));
  }
  table.append(body);
  const notes = ["הגרף לפי שנות התוכנית מתחילתה, כך שאפשר להשוות גם תוכניות שמתחילות בזמנים שונים."];
  if (a.view.real !== b.view.real) notes.push("הערכים הריאליים של שתי התוכניות נמדדים בבסיס שונה (תחזית מול מדד בפועל), או שהמדד אינו מכסה את כל התקופה באחת מהן.");
  $("compare-note").textContent = notes.join(" ");
}
