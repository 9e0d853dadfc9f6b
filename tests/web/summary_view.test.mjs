import { test } from "node:test";
import assert from "node:assert/strict";
import { installDocument } from "./support/tiny_dom.mjs";

const dom = installDocument(["summary"]);
const { el } = await import("../../web/src/views/dom.js");
const { showInPlace, speakSummary } = await import("../../web/src/views/results_view.js");

// Cards shaped as the summary's: a label, a figure, and a second line where there is one.
const cards = (figures) =>
  figures.map(([label, value, real]) =>
    el("div", { class: "card" }, el("div", { class: "k" }, label),
      el("div", { class: "v" }, el("span", { class: value.startsWith("-") ? "num neg" : "num", dir: "ltr" }, value)),
      real === undefined ? null : el("div", { class: "r" }, "ריאלי: ", real)));

const texts = (node) => (node.nodeType === 3 ? [node] : node.childNodes.flatMap(texts));

// Counts what is written into each text node from now on.
function watchWrites(node) {
  const writes = new Map();
  for (const text of texts(node)) {
    const { get, set } = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(text), "data");
    Object.defineProperty(text, "data", {
      get,
      set(next) {
        writes.set(text, (writes.get(text) ?? 0) + 1);
        set.call(this, next);
      },
    });
  }
  return writes;
}

test("new figures change the summary's text in place, and the same figures change nothing", () => {
  const summary = dom.get("summary");
  showInPlace(summary, cards([["היתרה", "₪100", "₪90"], ["סך ההפקדות", "₪50", "₪45"]]));
  const before = texts(summary);
  const writes = watchWrites(summary);

  showInPlace(summary, cards([["היתרה", "-₪120", "₪90"], ["סך ההפקדות", "₪50", "₪40"]]));
  assert.equal(summary.textContent, "היתרה-₪120ריאלי: ₪90סך ההפקדות₪50ריאלי: ₪40");
  // The very nodes, with only the two changed figures written.
  assert.deepEqual(texts(summary), before);
  assert.deepEqual([...writes.values()], [1, 1]);
  assert.equal(before[1].data, "-₪120");
  assert.equal(summary.childNodes[0].childNodes[1].childNodes[0].className, "num neg");

  writes.clear();
  showInPlace(summary, cards([["היתרה", "-₪120", "₪90"], ["סך ההפקדות", "₪50", "₪40"]]));
  assert.equal(writes.size, 0);
});

test("a summary of another shape is put in whole", () => {
  const cases = [
    // A card loses its second line (the index does not reach the end).
    [[["היתרה", "₪100", "₪90"]], [["היתרה", "₪100"]]],
    // Another number of cards.
    [[["היתרה", "₪100"]], [["היתרה", "₪100"], ["סך ההפקדות", "₪50"]]],
    // From nothing, as after no results.
    [[], [["היתרה", "₪100"]]],
  ];
  for (const [from, to] of cases) {
    const summary = dom.get("summary");
    showInPlace(summary, cards(from));
    const changed = cards(to);
    const card = summary.childNodes[0];
    showInPlace(summary, changed);
    assert.deepEqual(summary.childNodes.map((c) => c.textContent), changed.map((c) => c.textContent));
    if (from.length === to.length) assert.equal(summary.childNodes[0], card, "the card itself is kept");
    else assert.equal(summary.childNodes[0], changed[0]);
  }
});

test("the summary is announced once a change of its text, never as the page opens", () => {
  const spoken = [];
  const speak = (figures) => speakSummary(cards(figures), (text) => spoken.push(text));
  const first = [["היתרה", "₪100", "₪90"], ["סך ההפקדות", "₪50"]];
  const second = [["היתרה", "₪120", "₪90"], ["סך ההפקדות", "₪50"]];
  speak(first);
  assert.deepEqual(spoken, [], "the first summary, as the page opens");
  speak(first);
  assert.deepEqual(spoken, [], "results that come out the same");
  speak(second);
  speak(second);
  // Back to the first figures: a change again. A real figure moving to a card's second line
  // is a change of its text too.
  speak(first);
  speak([["היתרה", "₪100"], ["סך ההפקדות", "₪50", "₪90"]]);
  assert.deepEqual(spoken, [
    "היתרה ₪120 ריאלי: ₪90; סך ההפקדות ₪50",
    "היתרה ₪100 ריאלי: ₪90; סך ההפקדות ₪50",
    "היתרה ₪100; סך ההפקדות ₪50 ריאלי: ₪90",
  ]);
});
