// The page side of the bridge, run in node's script engine: the very text the application
// injects (printed by print_bridge_script), in a fresh context per loaded document, with a
// stub message handler and timers the test moves by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';
import { isDeepStrictEqual } from 'node:util';

const tool = process.env.ZIVRA_BRIDGE_SCRIPT_TOOL;
assert.ok(tool, 'ZIVRA_BRIDGE_SCRIPT_TOOL names the program that prints the bridge script');
const script = execFileSync(tool, { encoding: 'utf8' });
const PAGE = 'file:///usr/share/zivra/web/index.html';
// The bridge of a launch's first document, keeping the saved state (JSON text) or a failure.
const keeping = (state, uri = PAGE) => execFileSync(tool, ['--keeping', state, uri], { encoding: 'utf8' });
const keepingFailure = (text) => execFileSync(tool, ['--keeping-failure', text, PAGE], { encoding: 'utf8' });

const TIMED_OUT = 'הפעולה התעכבה. אפשר לנסות שוב.';
const FAILED = 'הפעולה נכשלה';

// One loaded document. `post` replaces the handler's postMessage; `handler: false` leaves
// window.webkit out, as in a browser outside the application.
// `bridge` is the script to run, `href` and `navigation` what the document's location and
// navigation entry say (`navigation: null`: no entry).
function loadDocument({ handler = true, post, bridge = script, href = PAGE, navigation = 'navigate' } = {}) {
  const timers = new Map();
  let nextTimer = 1;
  let now = 0;
  const posted = [];
  const context = vm.createContext({});
  context.setTimeout = (callback, delay) => {
    const id = nextTimer++;
    timers.set(id, { callback, at: now + delay });
    return id;
  };
  context.clearTimeout = (id) => timers.delete(id);
  vm.runInContext('globalThis.window = globalThis;', context);
  context.location = { href };
  context.performance = { getEntriesByType: (type) => (type === 'navigation' && navigation ? [{ type: navigation }] : []) };
  if (handler) {
    context.webkit = {
      messageHandlers: { zivra: { postMessage: post ?? ((message) => posted.push(message)) } },
    };
  }
  const before = new Set(Object.getOwnPropertyNames(context));
  vm.runInContext(bridge, context);
  const run = (code) => vm.runInContext(code, context);
  return {
    context,
    posted,
    run,
    before,
    timers,
    // Moves the clock and fires every timer that is due, in order.
    advance(ms) {
      now += ms;
      for (const [id, timer] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (timer.at <= now && timers.has(id)) {
          timers.delete(id);
          timer.callback();
        }
      }
    },
    call: (...args) => context.Native.call(...args),
    resolve: (...args) => context.__zivraResolve(...args),
  };
}

// Watches a promise from the moment of the call, so a rejection is never left unhandled.
function track(promise) {
  const state = { settled: false };
  promise.then(
    (value) => Object.assign(state, { settled: true, ok: true, value }),
    (error) => Object.assign(state, { settled: true, ok: false, error }),
  );
  return state;
}

// Lets every queued promise reaction run.
const tick = () => new Promise((next) => setImmediate(next));

// The state of a tracked call once the reactions queued so far have run.
async function outcome(state) {
  await tick();
  return state;
}

test('calls post the bridge message with ids from "1" and an empty default payload', () => {
  const page = loadDocument();
  page.call('keyStatus');
  page.call('history', { symbol: 'SPY' });
  page.call('keyStatus', undefined);
  page.call('keyStatus', null);
  assert.deepEqual(JSON.parse(JSON.stringify(page.posted)), [
    { id: '1', action: 'keyStatus', payload: {} },
    { id: '2', action: 'history', payload: { symbol: 'SPY' } },
    { id: '3', action: 'keyStatus', payload: {} },
    { id: '4', action: 'keyStatus', payload: null },
  ]);
  assert.equal(page.timers.size, 4);
});

test('an answer settles its call by id, and only ok decides', async () => {
  const page = loadDocument();
  const cases = [
    { ok: true, value: { configured: true } },
    { ok: true, value: false },
    { ok: true, value: 0 },
    { ok: true, value: null },
    { ok: true, value: '' },
    { ok: 1, value: 'truthy ok' },
    { ok: false, value: 'המידע לשמירה גדול מדי.', message: 'המידע לשמירה גדול מדי.' },
    { ok: false, value: '', message: FAILED },
    { ok: false, value: null, message: FAILED },
    { ok: false, value: undefined, message: FAILED },
    { ok: 0, value: 'שגיאה', message: 'שגיאה' },
  ];
  const calls = cases.map(() => track(page.call('x')));
  // Answered in reverse order: matching is by id alone.
  cases.map((c, i) => [c, i]).reverse().forEach(([c, i]) => page.resolve(String(i + 1), c.ok, c.value));
  for (const [i, c] of cases.entries()) {
    const got = await outcome(calls[i]);
    assert.equal(got.settled, true, `case ${i}`);
    if (c.message === undefined) {
      assert.equal(got.ok, true, `case ${i}`);
      assert.deepEqual(got.value, c.value);
    } else {
      assert.equal(got.ok, false, `case ${i}`);
      assert.equal(got.error.message, c.message);
      assert.equal(got.error.constructor.name, 'Error');
    }
  }
  assert.equal(page.timers.size, 0, 'answers cancel their timers');
});

test('a call without an answer times out after 180000 ms with the waiting text', async () => {
  const page = loadDocument();
  const call = track(page.call('loadState'));
  page.advance(179_999);
  assert.equal((await outcome(call)).settled, false);
  page.advance(1);
  const got = await outcome(call);
  assert.equal(got.ok, false);
  assert.equal(got.error.message, TIMED_OUT);
  // A late answer finds nothing waiting and changes nothing.
  assert.doesNotThrow(() => page.resolve('1', true, { late: true }));
  assert.equal((await outcome(call)).error.message, TIMED_OUT);
});

test('a second answer for the same id is ignored, and unknown ids do nothing', async () => {
  const page = loadDocument();
  const call = track(page.call('keyStatus'));
  page.resolve('1', true, 'first');
  page.resolve('1', false, 'second');
  page.resolve('99', true, 'nobody');
  page.resolve(1, true, 'a number is not the id');
  const got = await outcome(call);
  assert.equal(got.ok, true);
  assert.equal(got.value, 'first');
});

test('a post that throws rejects at once with that very exception', async () => {
  const boom = new Error('handler went away');
  const page = loadDocument({ post: () => { throw boom; } });
  const call = track(page.call('keyStatus'));
  const got = await outcome(call);
  assert.equal(got.ok, false);
  assert.equal(got.error, boom);
  assert.equal(page.timers.size, 0, 'the timer was cancelled');
  page.resolve('1', true, 'too late');
  assert.equal((await outcome(call)).error, boom);

  const outside = loadDocument({ handler: false });
  const missing = await outcome(track(outside.call('keyStatus')));
  assert.equal(missing.ok, false);
  assert.equal(missing.error.name, 'TypeError');
  assert.equal(outside.timers.size, 0);
});

test('the globals cannot be reassigned, deleted or redefined', async () => {
  const page = loadDocument();
  const native = page.context.Native;
  const resolve = page.context.__zivraResolve;
  const call = native.call;
  const attempts = [
    'Native = {}',
    'window.Native = { call() {} }',
    'delete window.Native',
    'Native.call = () => 0',
    'delete Native.call',
    'Native.extra = 1',
    '__zivraResolve = () => 0',
    'delete window.__zivraResolve',
    'Object.defineProperty(window, "Native", { value: {} })',
    'Object.defineProperty(window, "__zivraResolve", { get() { return () => 0; } })',
    'Object.setPrototypeOf(Native, { call() {} })',
  ];
  for (const code of attempts) {
    // Sloppy code fails silently, strict code throws; neither may change anything.
    try { page.run(code); } catch { /* refused */ }
    try { page.run(`"use strict"; ${code}`); } catch { /* refused */ }
    assert.equal(page.context.Native, native, code);
    assert.equal(page.context.Native.call, call, code);
    assert.equal(page.context.__zivraResolve, resolve, code);
  }
  assert.throws(() => page.run('"use strict"; Native = {};'), (e) => e.name === 'TypeError');
  assert.ok(page.run('Object.isFrozen(Native)'));
  for (const name of ['Native', '__zivraResolve']) {
    const descriptor = page.run(`Object.getOwnPropertyDescriptor(window, ${JSON.stringify(name)})`);
    assert.equal(descriptor.writable, false, name);
    assert.equal(descriptor.configurable, false, name);
  }
  // The bridge still works after all that.
  const pending = track(page.call('keyStatus'));
  page.resolve('1', true, 'still here');
  assert.equal((await outcome(pending)).value, 'still here');
});

test('the pending calls and the counter are out of the page\'s reach', () => {
  const page = loadDocument();
  const added = Object.getOwnPropertyNames(page.context).filter((name) => !page.before.has(name));
  assert.deepEqual(added.sort(), ['Native', '__zivraResolve']);
  assert.deepEqual(Object.keys(page.context.Native), ['call']);
});

test('a fresh document starts again at id "1" and matches answers by id alone', async () => {
  const first = loadDocument();
  first.call('a');
  first.call('b');
  assert.equal(first.posted.at(-1).id, '2');
  const reloaded = loadDocument();
  const call = track(reloaded.call('c'));
  assert.equal(reloaded.posted[0].id, '1');
  // An answer still travelling for the old document's "1" settles the new "1".
  reloaded.resolve('1', true, 'old answer');
  assert.equal((await outcome(call)).value, 'old answer');
});

test('the first document answers its first loadState from the kept state, once, with no message', async () => {
  // A member named __proto__ and a value past 64 KiB take the JSON reader's form.
  const text = `{"version":1,"__proto__":{"kept":true},"scenarios":[{"id":"s0","name":"תוכנית"}],"pad":"${'x'.repeat(70_000)}"}`;
  const page = loadDocument({ bridge: keeping(text) });
  const first = await outcome(track(page.call('loadState')));
  assert.equal(first.ok, true);
  // The value was made in the document's realm: compared as data.
  assert.ok(isDeepStrictEqual(JSON.parse(JSON.stringify(first.value)), JSON.parse(text)), 'the kept state');
  assert.deepEqual({ ...Object.getOwnPropertyDescriptor(first.value, '__proto__')?.value }, { kept: true }, 'the member named __proto__ is kept');
  assert.equal(page.posted.length, 0);
  assert.equal(page.timers.size, 0);
  // Every later call asks the native side.
  const second = track(page.call('loadState'));
  assert.deepEqual(JSON.parse(JSON.stringify(page.posted)), [{ id: '1', action: 'loadState', payload: {} }]);
  page.resolve('1', true, { version: 1, scenarios: [] });
  assert.deepEqual((await outcome(second)).value, { version: 1, scenarios: [] });
});

test('a kept failure to read the state rejects the first loadState with its sentence', async () => {
  const page = loadDocument({ bridge: keepingFailure('לא ניתן לקרוא את הקובץ.') });
  const got = await outcome(track(page.call('loadState')));
  assert.equal(got.ok, false);
  assert.equal(got.error.message, 'לא ניתן לקרוא את הקובץ.');
  assert.equal(page.posted.length, 0);
  page.call('loadState');
  assert.equal(page.posted.length, 1, 'a retry reads the file anew');
});

test('the kept state is not used by a reload, another document, or after a save', async () => {
  const kept = keeping('{"version":1,"kept":true}');
  const cases = [
    { name: 'a reload', document: { navigation: 'reload' } },
    { name: 'a document from history', document: { navigation: 'back_forward' } },
    { name: 'no navigation entry', document: { navigation: null } },
    { name: 'another address', document: { href: 'file:///tmp/index.html' } },
    { name: 'the same address with a query', document: { href: `${PAGE}?x` } },
    { name: 'a save first', document: {}, before: [['saveState', { state: { version: 1 } }]] },
  ];
  for (const c of cases) {
    const page = loadDocument({ bridge: kept, ...c.document });
    for (const [action, payload] of c.before ?? []) page.call(action, payload);
    const call = track(page.call('loadState'));
    assert.equal(page.posted.at(-1)?.action, 'loadState', c.name);
    page.resolve(String(page.posted.length), true, { version: 1, kept: false });
    assert.equal((await outcome(call)).value.kept, false, c.name);
  }
  // Calls that change no file leave it for the first loadState.
  const page = loadDocument({ bridge: kept });
  page.call('keyStatus');
  page.call('history', { symbol: '^GSPC' });
  assert.equal((await outcome(track(page.call('loadState')))).value.kept, true);
  assert.equal(page.posted.length, 2);
});

test('the kept bridge is the plain one apart from the kept answer', () => {
  const kept = keeping('{}');
  assert.ok(kept.length > script.length);
  const globals = (bridge) => {
    const page = loadDocument({ bridge });
    return Object.getOwnPropertyNames(page.context).filter((n) => !page.before.has(n)).sort();
  };
  assert.deepEqual(globals(kept), globals(script));
});
