// Sequential focus goes round the page: Tab from its last control comes back to its first and
// Shift+Tab from its first goes to its last. The window around the page has nothing else that
// takes the focus in sequence (its menu bar is reached with F10), and the engine, once it has
// handed the focus out past either end, leaves nothing focused at all.

const CANDIDATES = "a[href], button, input, select, textarea, summary, iframe, [tabindex], [contenteditable]";

// A radio group is one stop: its checked button, or its first when none is checked.
function groupStop(radio) {
  const group = [...document.querySelectorAll("input[type=radio]")].filter((r) => r.name === radio.name && r.form === radio.form);
  return group.find((r) => r.checked) || group[0];
}

export function isTabbable(node) {
  if (node.tabIndex < 0 || node.disabled || node.closest("[inert], [hidden]")) return false;
  if (node.localName === "input" && node.type === "hidden") return false;
  if (node.getClientRects().length === 0 || getComputedStyle(node).visibility !== "visible") return false;
  if (node.localName === "input" && node.type === "radio" && node.name) return groupStop(node) === node;
  return true;
}

// The controls that Tab reaches, in the order it reaches them (the page sets no positive
// tab index, so that is document order).
export function tabStops(root = document) {
  return [...root.querySelectorAll(CANDIDATES)].filter(isTabbable);
}

export function initFocusWrap() {
  // A focus change waits in the engine, before it reaches a screen reader, until the page's
  // styles and layout are brought up to date (the focus ring changes them), while the text
  // that Tab selects in a field is reported at once: the screen reader then meets the
  // selection first and reads the field by its value alone ("'25' selected"). Bringing them
  // up to date as the focus arrives lets the engine report the focus first.
  document.addEventListener("focusin", (e) => {
    if (e.target instanceof Element) e.target.getBoundingClientRect();
  });
  document.addEventListener("keydown", (e) => {
    // Shift+Tab comes from X as ISO_Left_Tab, which the engine names "Unidentified": the
    // physical key tells.
    const tab = e.key === "Tab" || e.code === "Tab";
    if (!tab || e.ctrlKey || e.altKey || e.metaKey || e.defaultPrevented) return;
    const stops = tabStops();
    if (stops.length === 0) return;
    const at = document.activeElement;
    const target = e.shiftKey ? (at === stops[0] ? stops[stops.length - 1] : null) : at === stops[stops.length - 1] ? stops[0] : null;
    if (!target) return;
    e.preventDefault();
    target.focus();
  });
}
