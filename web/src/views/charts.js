// Line charts on the bundled chart library. Time runs left to right, as on
// every Hebrew financial chart; the value axis stands on the right, next to
// the right-to-left text it belongs to.

import { compactNumber, monthShortName } from "../plan/format.js";

const charts = new Map();
let firstDrawn = false;

// The charts' colours by role, for the light and the dark scheme. Lines keep
// 3:1 against their surface and axis labels 4.5:1, as the page's text does
// (styles/app.css holds the same surfaces). Print always takes the light ones.
const LIGHT = {
  axis: "#4b5a61", grid: "#ece6da", ticks: "#ddd6c8",
  balance: "#0a6660", real: "#6d3fa6", contrib: "#5c6970", actual: "#b3431a", net: "#0a6660",
  other: "#b3431a", otherReal: "#8a5a00", band: "rgba(109, 63, 166, 0.16)", bandEdge: "#8e6bbd",
};
const DARK = {
  axis: "#a9b6ba", grid: "#2c3639", ticks: "#3a4548",
  balance: "#4fc1b5", real: "#b79cf0", contrib: "#98a6ab", actual: "#ff9a70", net: "#4fc1b5",
  other: "#ff9a70", otherReal: "#e9c46a", band: "rgba(183, 156, 240, 0.22)", bandEdge: "#9b82cf",
};
export const PALETTES = { light: LIGHT, dark: DARK };
let printing = false;

function dark() {
  return !printing && typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
}

// A series colour: a role of the palette ("balance", "real"...) or a colour itself.
export function toneColor(tone) {
  const palette = dark() ? DARK : LIGHT;
  return palette[tone] ?? tone;
}

function timingHook(plot) {
  if (firstDrawn) return;
  firstDrawn = true;
  const t = (window.__zivraTimings = window.__zivraTimings || {});
  t.firstChart = performance.now();
  document.dispatchEvent(new CustomEvent("zivra:first-chart", { detail: { plot } }));
}

// The room one label of the time axis takes, in CSS pixels.
const YEAR_ROOM = 56;
const MONTH_ROOM = 84;
const YEAR_STEPS = [1, 2, 5, 10, 20, 50, 100];
const MONTH_STEPS = [1, 2, 3, 6];

// The ticks of a time axis from min to max (UTC seconds) on a plot `width`
// pixels wide: one per year, on the first of January, every 1, 2, 5... years
// as the room allows; where the span is two years or less, one per month on the
// first of the month. [{at (seconds), label}]; each year or month is named once.
export function timeTicks(min, max, width) {
  if (!(max > min)) return [];
  const from = new Date(min * 1000);
  const to = new Date(max * 1000);
  const first = from.getUTCFullYear() * 12 + from.getUTCMonth();
  const last = to.getUTCFullYear() * 12 + to.getUTCMonth();
  const at = (key) => Date.UTC(Math.floor(key / 12), key % 12, 1) / 1000;
  const within = (s) => s >= min && s <= max;
  if (last - first <= 24) {
    const room = Math.max(1, Math.floor(width / MONTH_ROOM));
    const step = MONTH_STEPS.find((k) => (last - first + 1) / k <= room) ?? 12;
    const ticks = [];
    for (let key = first; key <= last + 1; key++) {
      if (key % step === 0 && within(at(key))) ticks.push({ at: at(key), label: monthShortName(key) });
    }
    return ticks;
  }
  const [y0, y1] = [Math.floor(first / 12), Math.floor(last / 12)];
  const room = Math.max(1, Math.floor(width / YEAR_ROOM));
  const step = YEAR_STEPS.find((k) => (y1 - y0 + 1) / k <= room) ?? YEAR_STEPS.at(-1);
  const ticks = [];
  for (let y = Math.ceil(y0 / step) * step; y <= y1 + 1; y += step) {
    if (within(at(y * 12))) ticks.push({ at: at(y * 12), label: String(y) });
  }
  return ticks;
}

// The ticks of an axis that counts plan years from 0: whole years only.
export function planYearTicks(min, max, width) {
  if (!(max > min)) return [];
  const room = Math.max(1, Math.floor(width / YEAR_ROOM));
  const step = YEAR_STEPS.find((k) => (max - min) / k <= room) ?? YEAR_STEPS.at(-1);
  const ticks = [];
  for (let y = Math.ceil(min / step) * step; y <= max; y += step) ticks.push({ at: y, label: `שנה ${y}` });
  return ticks;
}

// The labels of the value axis: compact Hebrew amounts unless the chart gives
// its own text (a rate), which is isolated as every number on the page is. The
// canvas lays text out left to right, so an amount with its Hebrew unit goes in
// a right-to-left isolate, where the number stands before the word.
export function valueLabels(splits, yText) {
  return splits.map((s) => (yText ? "\u2066" + yText(s) + "\u2069" : "\u2067" + compactNumber(s) + "\u2069"));
}

function options(container, desc) {
  const width = Math.max(300, container.clientWidth || 600);
  const c = toneColor;
  const years = desc.xYears;
  // The page's own faces: the library's default list names faces Debian lacks, each a look-up.
  const font = `12px ${getComputedStyle(container).fontFamily}`;
  // The ticks of the last layout, so that each split is labelled as it was placed.
  let ticks = new Map();
  const xSplits = (u, axis, min, max) => {
    const list = (years ? planYearTicks : timeTicks)(min, max, u.bbox.width / (globalThis.devicePixelRatio || 1) || width);
    ticks = new Map(list.map((t) => [t.at, t.label]));
    return list.map((t) => t.at);
  };
  return {
    width,
    height: desc.height ?? 300,
    legend: { show: false },
    cursor: { drag: { x: false, y: false }, points: { size: 7 } },
    scales: { x: { time: !years }, y: { range: (u, min, max) => [Math.min(0, min), max > 0 ? max * 1.05 : 1] } },
    // A band fills between two of the series (their indexes, the x values being 0).
    ...(desc.bands ? { bands: desc.bands.map((b) => ({ series: b.series, fill: c(b.fill) })) } : {}),
    axes: [
      {
        stroke: c("axis"),
        font,
        grid: { stroke: c("grid"), width: 1 },
        ticks: { stroke: c("ticks") },
        // Plan years count from the start; otherwise x is a month in seconds.
        splits: xSplits,
        // Right to left, as the value axis' labels: "שנה 5", a month's name.
        values: (u, splits) => splits.map((s) => (ticks.has(s) ? "\u2067" + ticks.get(s) + "\u2069" : "")),
      },
      {
        side: 1,
        size: 88,
        stroke: c("axis"),
        font,
        grid: { stroke: c("grid"), width: 1 },
        ticks: { stroke: c("ticks") },
        values: (u, splits) => valueLabels(splits, desc.yText),
      },
    ],
    series: [
      {},
      ...desc.series.map((s) => ({
        label: s.label,
        stroke: c(s.color),
        width: s.width ?? 2,
        dash: s.dash,
        spanGaps: !!s.spanGaps,
        points: s.points ? { show: true, size: 6, stroke: c(s.color), fill: c(s.color) } : { show: false },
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
// compact amounts unless given), xYears (x counts plan years), bands}.
// keepPicture: the printed picture stays (the screen's colours come back
// while the engine may still be printing).
export function drawLineChart(container, desc, keepPicture = false) {
  if (typeof window.uPlot !== "function") {
    container.textContent = "ספריית הגרפים לא נטענה.";
    return null;
  }
  // A new scheme or a new set of lines builds the chart anew.
  const signature = (dark() ? "dark|" : "light|") + desc.series.map((s) => s.label + (s.points ? "·" : "")).join("|") + (desc.bands ? "|band" : "");
  const data = [desc.x, ...desc.series.map((s) => s.values)];
  let entry = charts.get(container);
  if (entry && entry.signature === signature) {
    entry.desc.onCursor = desc.onCursor;
    dropPrintImage(container);
    entry.plot.setData(data);
    entry.data = data;
    return entry.plot;
  }
  if (entry) {
    entry.observer?.disconnect();
    entry.plot.destroy();
  }
  const picture = keepPicture ? container.querySelector(":scope > img.chart-print") : null;
  container.textContent = "";
  if (picture) container.append(picture);
  const plot = new window.uPlot(options(container, desc), data, container);
  entry = { plot, signature, desc, data };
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
// A page in the dark scheme first draws its charts again in the light colours
// that paper takes; restoreScreenCharts() puts the screen's colours back.
export function preparePrintImages() {
  if (dark()) {
    printing = true;
    redrawAll(false);
  }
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

// Legend swatches carry their role (data-c) and take its colour in the scheme in use.
function recolorLegends() {
  if (typeof document === "undefined") return;
  for (const sw of document.querySelectorAll(".legend .sw[data-c]")) {
    sw.style.background = toneColor(sw.dataset.c);
    sw.style.color = toneColor(sw.dataset.c);
  }
}

function redrawAll(keepPictures) {
  recolorLegends();
  for (const [container, entry] of [...charts]) {
    const series = entry.desc.series.map((s, i) => ({ ...s, values: entry.data[i + 1] }));
    // The library draws in a microtask; the print's pictures are taken now.
    drawLineChart(container, { ...entry.desc, x: entry.data[0], series }, keepPictures)?.batch(() => {});
  }
}

// After printing: the engine may tell the page that printing ended before it
// has drawn the pages (it lays them out first), so the pictures stay.
export function restoreScreenCharts() {
  if (!printing) return;
  printing = false;
  redrawAll(true);
}
