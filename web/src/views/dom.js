// A few DOM helpers. Text always goes in through textContent: nothing that
// comes from the bridge, a file or the assistant is ever parsed as HTML.

import { ltrText } from "../plan/format.js";

export const $ = (id) => document.getElementById(id);

export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  if (attrs) {
    for (const [k, v] of Object.entries(attrs)) {
      if (v === null || v === undefined || v === false) continue;
      if (k === "class") node.className = v;
      else if (k === "text") node.textContent = v;
      else node.setAttribute(k, v === true ? "" : v);
    }
  }
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    node.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return node;
}

// A number in its own left-to-right isolate; negative values are marked.
export function numEl(text, value) {
  return el("span", { class: Number.isFinite(value) && value < 0 ? "num neg" : "num", dir: "ltr" }, ltrText(text));
}

// Fills a select with [value, text] choices at once: a saved state may hold
// thousands of plans.
export function fillOptions(select, choices) {
  const options = document.createDocumentFragment();
  for (const [value, text] of choices) options.append(new Option(text, value));
  select.replaceChildren(options);
}

export function show(node, visible) {
  node.hidden = !visible;
}
