// Line charts on the bundled chart library. Time runs left to right, as on
// every Hebrew financial chart; the value axis stands on the right, next to
// the right-to-left text it belongs to.

import { compactNumber } from "./format.js";

const charts = new Map();
let firstDrawn = false;

function timingHook() {
  if (firstDrawn) return;
  firstDrawn = true;
  const t = (window.__zivraTimings = window.__zivraTimings || {});
  t.firstChart = performance.now();
  document.dispatchEvent(new CustomEvent("zivra:first-chart"));
}

function yearOf(seconds) {
  return new Date(seconds * 1000).getUTCFullYear();
}

function options(container, desc) {
  const width = Math.max(300, container.clientWidth || 600);
  return {
    width,
    height: desc.height ?? 300,
    legend: { show: false },
    cursor: { drag: { x: false, y: false }, points: { size: 7 } },
    scales: { x: { time: true }, y: { range: (u, min, max) => [Math.min(0, min), max > 0 ? max * 1.05 : 1] } },
    axes: [
      {
        stroke: "#4b5a61",
        grid: { stroke: "#ece6da", width: 1 },
        ticks: { stroke: "#ddd6c8" },
        values: (u, splits) => splits.map((s) => String(yearOf(s))),
      },
      {
        side: 1,
        size: 64,
        stroke: "#4b5a61",
        grid: { stroke: "#ece6da", width: 1 },
        ticks: { stroke: "#ddd6c8" },
        values: (u, splits) => splits.map((s) => "\u2066" + (desc.yText ?? compactNumber)(s) + "\u2069"),
      },
    ],
    series: [
      {},
      ...desc.series.map((s) => ({
        label: s.label,
        stroke: s.color,
        width: s.width ?? 2,
        dash: s.dash,
        spanGaps: !!s.spanGaps,
        points: s.points ? { show: true, size: 6, stroke: s.color, fill: s.color } : { show: false },
        ...(s.points ? { paths: () => null } : {}),
      })),
    ],
    hooks: {
      draw: [timingHook],
      setCursor: [
        (u) => {
          if (desc.onCursor) desc.onCursor(u.cursor.idx);
        },
      ],
    },
  };
}

// Draws (or redraws) the chart of one container. desc: {x, series:[{label,
// color, values, dash, width, points}], onCursor, yText (the y axis' numbers,
// compact amounts unless given)}.
export function drawLineChart(container, desc) {
  if (typeof window.uPlot !== "function") {
    container.textContent = "ספריית הגרפים לא נטענה.";
    return null;
  }
  const signature = desc.series.map((s) => s.label + (s.points ? "·" : "")).join("|");
  const data = [desc.x, ...desc.series.map((s) => s.values)];
  let entry = charts.get(container);
  if (entry && entry.signature === signature) {
    entry.desc.onCursor = desc.onCursor;
    dropPrintImage(container);
    entry.plot.setData(data);
    return entry.plot;
  }
  if (entry) {
    entry.observer?.disconnect();
    entry.plot.destroy();
  }
  container.textContent = "";
  const plot = new window.uPlot(options(container, desc), data, container);
  entry = { plot, signature, desc };
  charts.set(container, entry);
  if (typeof ResizeObserver === "function") {
    entry.observer = new ResizeObserver(() => {
      const w = Math.max(300, container.clientWidth);
      if (w !== plot.width) plot.setSize({ width: w, height: plot.height });
    });
    entry.observer.observe(container);
  }
  return plot;
}

export function clearChart(container, message) {
  const entry = charts.get(container);
  if (entry) {
    entry.observer?.disconnect();
    entry.plot.destroy();
    charts.delete(container);
  }
  container.textContent = message ?? "";
}

function dropPrintImage(container) {
  container.querySelector(":scope > img.chart-print")?.remove();
}

// The printed report shows each chart as a picture of its canvas: a canvas
// drawn by the compositor can print as a black box, and a picture scales to
// the paper's width where the canvas keeps the window's.
export function preparePrintImages() {
  for (const [container, entry] of charts) {
    dropPrintImage(container);
    const canvas = entry.plot.root.querySelector("canvas");
    if (!canvas || !canvas.width) continue;
    let src;
    try {
      src = canvas.toDataURL("image/png");
    } catch {
      continue;
    }
    const img = document.createElement("img");
    img.className = "chart-print";
    img.alt = container.getAttribute("aria-label") ?? "";
    // The picture's size is known before it decodes, so the pages are laid
    // out with it: a picture still decoding when the engine counts the pages
    // would push the end of the report past the last page.
    img.width = canvas.width;
    img.height = canvas.height;
    img.src = src;
    container.append(img);
  }
}
