// The page side of the bridge, run in node's script engine: the very text the application
// injects (printed by print_bridge_script), in a fresh context per loaded document, with a
// stub message handler and timers the test moves by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const tool = process.env.ZIVRA_BRIDGE_SCRIPT_TOOL;
assert.ok(tool, 'ZIVRA_BRIDGE_SCRIPT_TOOL names the program that prints the bridge script');
const script = execFileSync(tool, { encoding: 'utf8' });

const TIMED_OUT = 'הפעולה התעכבה. אפשר לנסות שוב.';
const FAILED = 'הפעולה נכשלה';

// One loaded document. `post` replaces the handler's postMessage; `handler: false` leaves
// window.webkit out, as in a browser outside the application.
function loadDocument({ handler = true, post } = {}) {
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
  if (handler) {
    context.webkit = {
      messageHandlers: { zivra: { postMessage: post ?? ((message) => posted.push(message)) } },
    };
  }
  const before = new Set(Object.getOwnPropertyNames(context));
  vm.runInContext(script, context);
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
