// What the page benchmarks share: the page test build served on a free port,
// Debian's chromium, a page opened on the bridge mock, the heap after
// collection, and the figures' summaries.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { serve } from '../scripts/serve-folder.mjs';
import { baseConfig, installMock, root } from '../scripts/e2e-harness.mjs';

/**
 * The page test build (ZORQ_BENCH_SITE names one already built, as the bench
 * runner does once for all), served, and a headless chromium.
 */
export async function start() {
  let work = null;
  let dir = process.env.ZORQ_BENCH_SITE;
  if (!dir) {
    work = mkdtempSync(join(tmpdir(), 'zorq-bench-'));
    dir = join(work, 'site');
    await buildSite(dir);
  }
  const server = await serve(dir);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  const stop = async () => {
    await browser.close();
    server.close();
    if (work) rmSync(work, { recursive: true, force: true });
  };
  return { base, browser, stop };
}

export async function buildSite(dir) {
  await build({ root, mode: 'pagetest', logLevel: 'error', build: { outDir: dir, emptyOutDir: true, chunkSizeWarningLimit: 1e6 } });
}

/**
 * A fresh context on one page with the shell's replies plus `queries`; each of
 * `scripts` ([fn, arg]) runs in the page after the mock, before the app; `clock`
 * puts the page on Playwright's clock (page.clock.runFor moves it).
 */
export async function openPage(browser, base, { page: id, queries = {}, plans = {}, scripts = [], clock = false }) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  if (clock) await page.clock.install();
  await page.addInitScript((pageId) => localStorage.setItem('zorq.page', pageId), id);
  await page.addInitScript(installMock, baseConfig({ queries, plans }));
  await page.addInitScript(drawnHelper);
  for (const [fn, arg] of scripts) await page.addInitScript(fn, arg);
  await page.goto(base, { waitUntil: 'networkidle' });
  await page.locator('main h1').first().waitFor();
  return { context, page };
}

/** Bytes of the page's JavaScript heap after two full collections, and its DOM nodes and listeners. */
export async function heapAfterGc(page, cdp) {
  // The mock keeps every call it answered: not the page's memory.
  await page.evaluate(() => {
    window.__mock.calls.length = 0;
  });
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = (name) => metrics.find((m) => m.name === name)?.value ?? null;
  return { bytes: usedSize, nodes: metric('Nodes'), listeners: metric('JSEventListeners') };
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const summary = (xs) => `median ${median(xs).toFixed(1)} ms, min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)} (${xs.length} rounds)`;
export const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(2)} MB`;

/**
 * An init script: window.__whenDrawn(ready, from) resolves, once ready() holds
 * after a change of the page, at the next frame with the milliseconds since
 * `from` (a performance.now() of the page).
 */
export function drawnHelper() {
  window.__whenDrawn = (ready, from) =>
    new Promise((resolve) => {
      const check = () => {
        if (!ready()) return false;
        requestAnimationFrame(() => resolve(performance.now() - from));
        return true;
      };
      if (check()) return;
      const observer = new MutationObserver(() => {
        if (check()) observer.disconnect();
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    });
}

/**
 * An init script: times the handling of every reply of the query `name`.
 * The work of a reply is the time the page spends on it: from its hand-over
 * to the cache through the zero-delay timers that hand it on (the cache's
 * notice, and the render that notice causes, with their microtasks), and the
 * style and layout of the page once that is done. Waits between those steps
 * (timer clamping, other tasks, a frame) are not work and are left out, as
 * the bare baseline has none; the time from the hand-over to the end is kept
 * beside it as the wall time. A reply that hands on to no timer ends with
 * the task after it, the wait for that task counted as work. `window.__refreshes` gets the work of each,
 * `window.__walls` the wall time.
 */
export function timeReplies(name) {
  window.__refreshes = [];
  window.__walls = [];
  let job = null;
  const setTimer = window.setTimeout;
  const finish = (j) => {
    const s = performance.now();
    void document.body.offsetHeight;
    const end = performance.now();
    performance.mark('zorq-window-end');
    window.__refreshes.push(j.work + (end - s));
    window.__walls.push(end - j.t0);
  };
  window.setTimeout = function (cb, ms, ...args) {
    if (!job || typeof cb !== 'function' || (ms ?? 0) > 1) return setTimer.call(window, cb, ms, ...args);
    const j = job;
    // The reply's own continuation (the comparison with the last reply) ends
    // where it hands on to its first timer.
    if (j.pending === -1) {
      j.work += performance.now() - j.t0;
      j.pending = 0;
      job = null;
    }
    j.pending++;
    return setTimer.call(
      window,
      () => {
        const s = performance.now();
        job = j;
        try {
          cb(...args);
        } finally {
          job = null;
          // After the microtasks this callback queued (the render among them).
          queueMicrotask(() => {
            j.work += performance.now() - s;
            if (--j.pending === 0) finish(j);
          });
        }
      },
      ms,
    );
  };
  const ipc = window.__ZORQ__;
  const invoke = ipc.invoke;
  ipc.invoke = (cmd, args) => {
    const p = invoke(cmd, args);
    if (cmd !== 'query' || args.name !== name) return p;
    return p.then((reply) => {
      performance.mark('zorq-window-start');
      const j = { t0: performance.now(), work: 0, pending: -1 };
      job = j;
      // A reply that hands on to no timer (nothing changed for anyone) is
      // done when the task it came in ends: the next task ends its timing,
      // waits before that counted as work.
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        if (j.pending !== -1) return;
        j.work = performance.now() - j.t0;
        j.pending = 0;
        if (job === j) job = null;
        finish(j);
      };
      ch.port2.postMessage(0);
      return reply;
    });
  };
}

/**
 * Times a polled table: identical replies (with the row changes they write to
 * the page: none is the goal), then changed ones. `reply(i)` is round i's
 * reply (0: the data already shown); the page's own poll fetches each, and
 * timeReplies records each reply's work in `window.__refreshes` (and its
 * wall time in `window.__walls`).
 */
export async function timePolls(page, { query, reply, rounds, timeout, browser = null }) {
  await page.evaluate(() => {
    window.__rowWrites = 0;
    new MutationObserver((list) => {
      for (const m of list) window.__rowWrites += m.addedNodes.length + m.removedNodes.length + (m.type === 'characterData' ? 1 : 0);
    }).observe(document.querySelector('[data-total-rows] tbody'), { childList: true, subtree: true, characterData: true });
  });
  const rowWrites = () => page.evaluate(() => window.__rowWrites);
  const measure = async (changed) => {
    const out = [];
    const walls = [];
    for (let i = 0; i < rounds; i++) {
      await page.evaluate(([q, r]) => window.__mock.setQuery(q, r), [query, reply(changed ? i + 1 : 0)]);
      const n = await page.evaluate(() => window.__refreshes.length);
      await page.waitForFunction((k) => window.__refreshes.length > k, n, { timeout });
      out.push(await page.evaluate(() => window.__refreshes.at(-1)));
      walls.push(await page.evaluate(() => window.__walls.at(-1)));
    }
    return [out, walls];
  };
  await measure(false); // warm-up
  const writesBefore = await rowWrites();
  const [[same, sameWalls], sameCpu] = await withCpu(browser, page, () => measure(false));
  const sameWrites = (await rowWrites()) - writesBefore;
  const [[changed, changedWalls], changedCpu] = await withCpu(browser, page, () => measure(true));
  const drawn = await page.evaluate(() => document.querySelectorAll('[data-total-rows] tbody tr:not([data-spacer])').length);
  return { same, sameWrites, changed, drawn, sameWalls, changedWalls, sameCpu, changedCpu };
}

/**
 * Runs `fn` with the renderer traced (given a browser) and gives its result
 * with the main-thread CPU of each window the page marked in the meantime
 * (see windowCpu); without a browser, the CPU list is empty.
 */
export async function withCpu(browser, page, fn) {
  if (!browser) return [await fn(), []];
  await browser.startTracing(page, { categories: ['devtools.timeline', 'blink.user_timing', 'toplevel'] });
  let result;
  let failure = null;
  try {
    result = await fn();
  } catch (e) {
    failure = e;
  }
  const trace = JSON.parse((await browser.stopTracing()).toString());
  if (failure) throw failure;
  return [result, windowCpu(trace)];
}

/**
 * The renderer's main-thread CPU time (ms) inside each window the page
 * marked with performance.mark('zorq-window-start') and 'zorq-window-end',
 * and of it the style and layout:
 * on a loaded machine the wall time of a window is mostly the wait for a
 * CPU share, its thread time is the work. A task reaching past a window's
 * edge counts with the share of its duration inside the window.
 */
export function windowCpu(trace) {
  const { main, spans } = markedSpans(trace);
  const tasks = main.filter((e) => e.name === 'ThreadControllerImpl::RunTask');
  // Style and layout within the window, apart (whole events only).
  const parts = { UpdateLayoutTree: 'style', Layout: 'layout' };
  return spans.map(({ from, to }) => {
    const w = { cpu: 0, style: 0, layout: 0 };
    for (const t of tasks) {
      const inside = Math.min(t.ts + t.dur, to) - Math.max(t.ts, from);
      if (inside > 0 && t.dur > 0) w.cpu += ((t.tdur ?? 0) * Math.min(1, inside / t.dur)) / 1000;
    }
    for (const e of main) if (parts[e.name] && e.ts >= from && e.ts + e.dur <= to) w[parts[e.name]] += (e.tdur ?? 0) / 1000;
    return w;
  });
}

/** The renderer main thread's complete events in a trace, and the spans between its window marks. */
export function markedSpans(trace) {
  const events = trace.traceEvents;
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  const marks = events.filter((e) => e.name === 'zorq-window-start' || e.name === 'zorq-window-end').sort((a, b) => a.ts - b.ts);
  if (marks.length === 0) return { main: [], spans: [] };
  const pid = marks[0].pid;
  const main = events.filter((e) => e.ph === 'X' && e.pid === pid && names.get(`${e.pid}:${e.tid}`) === 'CrRendererMain');
  const spans = [];
  let from = null;
  for (const m of marks) {
    if (m.name === 'zorq-window-start') from = m.ts;
    else if (from !== null) {
      spans.push({ from, to: m.ts });
      from = null;
    }
  }
  return { main, spans };
}

/**
 * The bare peer of a page's work, in the page: per round, `prepare(arg, i)`
 * makes its input in one task, and `work(input)` runs on it in a task of its
 * own, marked as a window for windowCpu. Gives the wall times.
 */
export async function timeBare(page, { rounds, prepare, work, arg = null }) {
  const times = [];
  for (let i = 0; i < rounds; i++) {
    await page.evaluate(`window.__bareInput = (${prepare})(${JSON.stringify(arg)}, ${i}); 0`);
    times.push(
      await page.evaluate(
        `(() => { const input = window.__bareInput; window.__bareInput = null; performance.mark('zorq-window-start'); const t0 = performance.now(); (${work})(input); const ms = performance.now() - t0; performance.mark('zorq-window-end'); return ms; })()`,
      ),
    );
  }
  return times;
}

/**
 * An init script for timing a first paint with replies held: a query named in
 * `held` waits until window.__release() (which stamps window.__releasedAt), one
 * in `never` is never answered, every other is answered by the mock. Entries
 * ending in "." are prefixes; an exact name wins over a prefix.
 */
export function holdReplies({ held = [], never = [] }) {
  const inner = window.__ZORQ__.invoke;
  let release;
  const released = new Promise((r) => (release = r));
  window.__release = () => {
    window.__releasedAt = performance.now();
    release();
  };
  const fits = (list, name, exact) => list.some((e) => (exact ? e === name : e.endsWith('.') && name.startsWith(e)));
  const rule = (name) => {
    for (const exact of [true, false]) {
      if (fits(held, name, exact)) return 'held';
      if (fits(never, name, exact)) return 'never';
    }
    return null;
  };
  window.__ZORQ__.invoke = (cmd, args) => {
    const r = cmd === 'query' ? rule(args.name) : null;
    if (r === 'never') return new Promise(() => {});
    if (r === 'held') return released.then(() => inner(cmd, args));
    return inner(cmd, args);
  };
}

/**
 * An init script: window.__whenPainted(ready, from) resolves with the
 * milliseconds from `from` (a performance.now() of the page) until ready()
 * holds and the frame showing it has been painted: a task posted from that
 * frame's animation callback runs after its style, layout and paint
 * (__whenDrawn stops at the callback, before them); posted as user-blocking
 * so that timers the page queued for after its paint (a chart's creation) run
 * after it, not before.
 */
export function paintedHelper() {
  window.__whenPainted = (ready, from) =>
    new Promise((resolve) => {
      const done = () =>
        requestAnimationFrame(() => {
          void scheduler.postTask(() => resolve(performance.now() - from), { priority: 'user-blocking' });
        });
      if (ready()) return done();
      const observer = new MutationObserver(() => {
        if (!ready()) return;
        observer.disconnect();
        done();
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    });
}

/**
 * With holdReplies and paintedHelper installed: releases the held replies and
 * gives the milliseconds from the release until `text` shows in the main area, painted.
 */
export function paintAfterRelease(page, text) {
  return page.evaluate((t) => {
    window.__release();
    return window.__whenPainted(() => document.querySelector('main')?.textContent.includes(t), window.__releasedAt);
  }, text);
}

/** `n` files of one folder in a shuffled name order, as files.list gives them. */
export function folderEntries(n) {
  return Array.from({ length: n }, (_, i) => ({
    name: `file-${(i * 7919) % n}.txt`,
    path: `/home/ana/big/file-${(i * 7919) % n}.txt`,
    dir: false,
    symlink: false,
    link_target: null,
    size: (i * 104729) % 5_000_000,
    modified: 1_740_000_000 + i,
    perm: '-rw-r--r--',
    owner: 'ana',
  }));
}

/** The folder analyzer's 60 folders of 20 files each, largest first. */
export function treemapTiles() {
  return Array.from({ length: 60 }, (_, i) => ({
    name: `d${i}`,
    path: `/home/ana/big/d${i}`,
    size: (60 - i) * 1_000_000,
    files: 20,
    dir: true,
    children: Array.from({ length: 20 }, (_, k) => ({ name: `f${k}`, path: `/home/ana/big/d${i}/f${k}`, size: (20 - k) * 50_000, files: 1, dir: false })),
  }));
}
