// Runs the band in its worker and keeps each answer for the plan that asked.
//
// The page is loaded from a file URL, from which the engine refuses to start
// a worker script; the worker is started from a Blob of its own bundled text,
// which the build places in __zivraWorkers (the page's policy allows workers
// from blob: and nothing else).

import { bandKey } from "../plan/band_plan.js";

const cache = new Map();
const MAX_CACHED = 24;
let worker = null;
let nextId = 0;
const pending = new Map();

function workerSource() {
  return typeof __zivraWorkers === "object" ? __zivraWorkers["app/band_worker.js"] : null;
}

function stop() {
  worker?.terminate();
  worker = null;
}

function start() {
  if (worker) return worker;
  const text = workerSource();
  if (!text || typeof Worker !== "function") return null;
  const url = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
  worker = new Worker(url);
  URL.revokeObjectURL(url);
  worker.onmessage = (e) => {
    const job = pending.get(e.data.id);
    if (!job) return;
    pending.delete(e.data.id);
    // An idle worker holds a heap of its own, tens of megabytes after ten
    // thousand paths: it goes, and the next band starts another.
    if (!pending.size) stop();
    if (e.data.error) job.reject(new Error(e.data.error));
    else job.resolve({ ...e.data.band, ms: e.data.ms });
  };
  worker.onerror = (e) => {
    for (const job of pending.values()) job.reject(new Error(e.message || "worker failed"));
    pending.clear();
    worker = null;
  };
  return worker;
}

// request: what band_plan.js makes (bandRequest). Resolves with the band; the
// same plan on the same history is answered from the cache.
export function computeBand(request) {
  const key = bandKey(request);
  const hit = cache.get(key);
  if (hit) return hit;
  const w = start();
  if (!w) return Promise.reject(new Error("לא ניתן להפעיל את החישוב ברקע בדף הזה."));
  const id = ++nextId;
  const promise = new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    w.postMessage({ id, ...request });
  });
  cache.set(key, promise);
  promise.catch(() => cache.delete(key));
  if (cache.size > MAX_CACHED) cache.delete(cache.keys().next().value);
  return promise;
}
