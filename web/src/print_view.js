// The head of the printed report: the plan's name and its inputs.

import { $, el, numEl } from "./dom.js";
import { money, rate, num, monthName } from "./format.js";
import { trackOf } from "./tracks.js";
import { taxModeText } from "./form_view.js";

// view: what is on screen, or null when there are no results.
export function fillPrintHead(scenario, view) {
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
    ["הפקדה צמודה למדד", i.depositLinked ? "כן" : "לא"],
    ["דמי ניהול מהפקדה", [numEl(rate(i.depositFee), i.depositFee), i.initialDepositFee ? ", גם מהסכום ההתחלתי" : ""]],
    ["דמי ניהול מהצבירה", [numEl(rate(i.balanceFee), i.balanceFee), " לשנה"]],
    ["מס במשיכה", taxModeText()],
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
