// Two plans side by side: their balances on one chart by plan month, and a
// table of what differs at the end. A view is what results.js makes of a plan
// (forecast or backtest); nothing here touches the page.

import { runForecast } from "./plan.js";
import { runHistorical } from "./history.js";

// How much larger the final balance would be without any fee, the same
// deposits meeting the same market.
export function feeCost(inputs, view) {
  const free = { ...inputs, depositFee: 0, balanceFee: 0 };
  const r = view.aligned ? runHistorical(free, view.aligned, view.startKey, view.endKey) : runForecast(free);
  return r.balance - view.result.balance;
}

// The rows of the table: what, the two values, and the second less the first.
// kind "money" or "share"; the rolling-window rows only when both plans are backtests.
export function compareRows(a, b) {
  const rows = [];
  const add = (key, label, x, y, kind = "money") => rows.push({ key, label, a: x, b: y, diff: y - x, kind });
  const hasReal = a.view.real !== "none" && b.view.real !== "none";
  const ra = a.view.result;
  const rb = b.view.result;
  add("net", "נשאר אחרי מס", ra.net, rb.net);
  if (hasReal) add("realNet", "נשאר אחרי מס, ריאלי", ra.realNet, rb.realNet);
  add("contributed", "סך ההפקדות", ra.contributed, rb.contributed);
  add("fees", "דמי ניהול ששולמו", ra.fees, rb.fees);
  add("feeCost", "עלות דמי הניהול", feeCost(a.inputs, a.view), feeCost(b.inputs, b.view));
  add("tax", "מס במשיכה", ra.tax, rb.tax);
  const wa = a.view.rolling;
  const wb = b.view.rolling;
  if (wa && wb) {
    add("p10", "כל התקופות: אחוזון 10", wa.p10, wb.p10);
    add("p50", "כל התקופות: חציון", wa.p50, wb.p50);
    add("p90", "כל התקופות: אחוזון 90", wa.p90, wb.p90);
    add("lossShare", "כל התקופות: הפסידו", wa.lossShare, wb.lossShare, "share");
  }
  return rows;
}

// The chart's data: x is the plan month (0 is the start), each plan's nominal
// and real balance, null where a plan has already ended.
export function compareSeries(a, b) {
  const length = Math.max(a.view.result.months, b.view.result.months);
  const x = Array.from({ length: length + 1 }, (_, m) => m);
  const values = (view, field) => {
    const out = new Array(length + 1).fill(null);
    out[0] = 0;
    for (const row of view.result.rows) out[row.months] = row[field];
    return out;
  };
  const series = [
    { plan: "a", field: "balance", values: values(a.view, "balance") },
    { plan: "b", field: "balance", values: values(b.view, "balance") },
  ];
  if (a.view.real !== "none") series.push({ plan: "a", field: "realBalance", values: values(a.view, "realBalance") });
  if (b.view.real !== "none") series.push({ plan: "b", field: "realBalance", values: values(b.view, "realBalance") });
  return { x, series };
}
