import { test } from "node:test";
import assert from "node:assert/strict";
import { normalizeState, duplicateScenario, deleteScenario, activeScenario } from "../../web/src/plan/state.js";
import { messagesToSend } from "../../web/src/plan/chat.js";
import { screenContext } from "../../web/src/plan/context.js";
import { runForecast } from "../../web/src/plan/plan.js";

test("a first run and a damaged state both give one usable scenario", () => {
  for (const raw of [{}, null, [], { scenarios: "x", activeId: 5 }, { scenarios: [{ inputs: { monthly: "abc", taxMode: "none", symbol: "../x", startMonth: "1999-13" } }] }]) {
    const s = normalizeState(raw);
    assert.equal(s.scenarios.length, 1);
    const i = activeScenario(s).inputs;
    assert.equal(i.monthly, 1500);
    assert.equal(i.taxMode, "real25");
    assert.equal(i.symbol, "^GSPC");
    assert.equal(i.startMonth, "2000-01");
  }
});

test("a state saved before the newer choices loads with them off, and they are kept once set", () => {
  const old = {
    version: 1, activeId: "a", assistant: { model: "", messages: [] },
    scenarios: [{ id: "a", name: "ישן", actualsFile: "x.csv",
      actuals: [{ key: 24288, deposit: 100, balance: 100 }, { key: 24289, deposit: 100, balance: null }, { key: 24290, deposit: 100 }],
      inputs: { mode: "forecast", initial: 200000, monthly: 1000, depositFee: 2, balanceFee: 0.3, taxMode: "nominal25", years: 20 } }],
  };
  const s = normalizeState(old);
  const i = activeScenario(s).inputs;
  assert.deepEqual([i.initial, i.monthly, i.depositFee, i.balanceFee, i.taxMode, i.years], [200000, 1000, 2, 0.3, "nominal25", 20]);
  assert.deepEqual([i.depositLinked, i.initialDepositFee], [false, false]);
  // A month with only a deposit keeps its empty balance; a record without one is dropped.
  assert.deepEqual(activeScenario(s).actuals.map((a) => a.balance), [100, null]);
  Object.assign(i, { depositLinked: true, initialDepositFee: true });
  const again = activeScenario(normalizeState(JSON.parse(JSON.stringify(s)))).inputs;
  assert.deepEqual([again.depositLinked, again.initialDepositFee], [true, true]);
  // Only a real true turns them on.
  const odd = activeScenario(normalizeState({ scenarios: [{ inputs: { depositLinked: "yes", initialDepositFee: 1 } }] })).inputs;
  assert.deepEqual([odd.depositLinked, odd.initialDepositFee], [false, false]);
});

test("a saved state reads back the same", () => {
  const s = normalizeState({});
  activeScenario(s).inputs.monthly = 2200;
  s.assistant.model = "claude-x";
  const again = normalizeState(JSON.parse(JSON.stringify(s)));
  assert.deepEqual(again, s);
});

test("duplicating and deleting scenarios keeps one active and names unique", () => {
  const s = normalizeState({});
  const first = s.activeId;
  const a = duplicateScenario(s, first);
  const b = duplicateScenario(s, first);
  assert.notEqual(a.name, b.name);
  assert.equal(s.activeId, b.id);
  assert.ok(deleteScenario(s, b.id));
  assert.ok(s.scenarios.some((x) => x.id === s.activeId));
  deleteScenario(s, a.id);
  assert.equal(deleteScenario(s, first), false, "the last scenario stays");
});

test("at most eight messages are sent, starting with a question", () => {
  const msgs = Array.from({ length: 11 }, (_, i) => ({ role: i % 2 ? "assistant" : "user", content: `m${i}`, usage: {} }));
  const sent = messagesToSend(msgs);
  assert.ok(sent.length <= 8);
  assert.equal(sent[0].role, "user");
  assert.equal(sent.at(-1).content, "m10");
  assert.deepEqual(Object.keys(sent[0]), ["role", "content"]);
});

test("the screen context says whether and over which months the price index was used", () => {
  const s = normalizeState({});
  const sc = activeScenario(s);
  const f = screenContext(sc, { result: runForecast(sc.inputs) });
  assert.equal(f.mode, "forecast");
  assert.equal(f.cpiIndex.used, false);
  assert.ok(Number.isFinite(f.summary.net));
  sc.inputs.mode = "historical";
  const h = screenContext(sc, { result: runForecast(sc.inputs), startKey: 24000, endKey: 24240, cpi: { used: true, from: 23900, to: 24300, source: "CBS" } });
  assert.deepEqual([h.cpiIndex.used, h.cpiIndex.from, h.cpiIndex.baseMonth, h.period.months], [true, "1991-09", "2000-01", 240]);
  assert.ok(JSON.stringify(h).length < 150000);
});

test("a saved product, withdrawal and comparison are taken only when they name what exists", () => {
  const raw = {
    activeId: "a",
    compareId: "b",
    scenarios: [
      { id: "a", inputs: { product: "study", withdrawKind: "rate", withdrawRate: 4, withdrawYears: 20.4, exemptCeiling: "18854" } },
      { id: "b", inputs: { product: "hedge", withdrawKind: "all", withdrawAmount: -5, withdrawYears: 99 } },
    ],
  };
  const s = normalizeState(raw);
  assert.equal(s.compareId, "b");
  const [a, b] = s.scenarios.map((x) => x.inputs);
  assert.deepEqual([a.product, a.withdrawKind, a.withdrawRate, a.withdrawYears, a.exemptCeiling], ["study", "rate", 4, 20, 18854]);
  assert.deepEqual([b.product, b.withdrawKind, b.withdrawAmount, b.withdrawYears], ["", "none", 0, 60]);
  // A comparison with the plan itself, or with a plan that is gone, is dropped.
  for (const compareId of ["a", "gone", 7]) assert.equal(normalizeState({ ...raw, compareId }).compareId, "");
});

test("a saved answer keeps why it ended, and only an answer does", () => {
  const s = normalizeState({
    assistant: {
      model: "m",
      messages: [
        { role: "user", content: "q", stopReason: "max_tokens" },
        { role: "assistant", content: "a", stopReason: "max_tokens" },
        { role: "assistant", content: "b", stopReason: 5 },
      ],
    },
  });
  assert.deepEqual(s.assistant.messages, [
    { role: "user", content: "q" },
    { role: "assistant", content: "a", stopReason: "max_tokens" },
    { role: "assistant", content: "b" },
  ]);
});

test("a plan's months are read in every spelling the reader takes and written as the form writes them", () => {
  const cases = [
    ["2024-01", "2024-01"],
    ["2024-1", "2024-01"],
    [" 2024-01 ", "2024-01"],
    ["2024-01-31", "2024-01"],
    ["01/2024", "2024-01"],
    ["31.01.2024", "2024-01"],
    ["1900-01", "1900-01"],
    ["2200-12", "2200-12"],
    ["1899-12", null],
    ["2201-01", null],
    ["2024-00", null],
    ["2024-13", null],
    ["2024-02-30", null],
    [202401, null],
    [null, null],
  ];
  const defaults = normalizeState({}).scenarios[0].inputs;
  for (const [given, read] of cases) {
    const inputs = normalizeState({ scenarios: [{ inputs: { startMonth: given, endMonth: given, planStart: given } }] }).scenarios[0].inputs;
    for (const name of ["startMonth", "endMonth", "planStart"]) {
      assert.equal(inputs[name], read ?? defaults[name], `${name} from ${JSON.stringify(given)}`);
    }
  }
});
