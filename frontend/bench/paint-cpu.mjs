#!/usr/bin/env node
// Benchmark (not a test): the main-thread CPU time of a first paint after a
// reply, beside its wall time, from a Chromium trace of the renderer. On a
// shared, loaded machine the wall time is mostly the wait for a CPU share;
// the thread's own CPU time (tasks from the reply to the painted frame) is
// what the page's code decides. Cases: the Hardware page's CPU card after
// hardware.cpu (its peer: Power's battery tiles after power.battery), the
// Developer Toolkit's Toolchains with its slow queries pending, the Reports
// page after reports.generate (a reply file, as --query prints it), and the
// folder analyzer's treemap after storage.analyze (60 folders of 20 files;
// the reply held until the press's loading state has been painted).
// Given several page test builds (folders), each case runs on them in turn,
// round by round, so a change is paired with what it replaces in one run.
// Usage: node bench/paint-cpu.mjs CASE [rounds] [site ...]
//   CASE: hardware | power | devtools | reports | treemap; REPORT=file for reports
//   (default: the program's own "software" report made in temporary folders).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { envelope, fixture, root } from '../scripts/e2e-harness.mjs';
import { buildSite, holdReplies, median, openPage, paintedHelper, start, treemapTiles } from './lib.mjs';

const which = process.argv[2] ?? 'hardware';
const rounds = Number(process.argv[3] ?? 9);
const given = process.argv.slice(4);

/** Marks the release of held replies and the painted frame showing `text` in the trace. */
function paintMarked(page, text) {
  return page.evaluate((t) => {
    performance.mark('zorq-start');
    window.__release();
    return window.__whenPainted(() => document.querySelector('main')?.textContent.includes(t), window.__releasedAt).then((ms) => {
      performance.mark('zorq-end');
      return ms;
    });
  }, text);
}

function softwareReport() {
  if (process.env.REPORT) return JSON.parse(readFileSync(process.env.REPORT, 'utf8'));
  const bin = resolve(process.env.ZORQ_BIN ?? join(root, '..', 'build', 'zerlap-orvan'));
  if (!existsSync(bin)) throw new Error(`${bin} is missing: build it (make build) or give REPORT=file`);
  const work = mkdtempSync(join(tmpdir(), 'zorq-bench-report-'));
  try {
    for (const d of ['home', 'cfg', 'data']) mkdirSync(join(work, d));
    const env = { ...process.env, HOME: join(work, 'home'), ZORQ_CONFIG_DIR: join(work, 'cfg'), ZORQ_DATA_DIR: join(work, 'data') };
    const text = execFileSync(bin, ['--query', 'reports.generate', JSON.stringify({ kind: 'software', range: '7d', sections: [] })], { env, maxBuffer: 1 << 28 });
    return JSON.parse(text.toString());
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const CASES = {
  hardware: () => ({
    open: { page: 'hardware', queries: { 'hardware.cpu': fixture('hardware.cpu') }, scripts: [[holdReplies, { held: ['hardware.cpu'], never: ['hardware.'] }], [paintedHelper]] },
    run: (page) => paintMarked(page, 'Live clock speed per core'),
  }),
  power: () => ({
    open: { page: 'power', queries: { 'power.battery': fixture('power.battery@charging') }, scripts: [[holdReplies, { held: ['power.battery'], never: ['power.'] }], [paintedHelper]] },
    run: (page) => paintMarked(page, 'Charge rate'),
  }),
  devtools: () => {
    const queries = { 'security.ssh_keys': fixture('security.ssh_keys@devtools') };
    for (const name of ['inventory', 'sdks', 'env', 'path', 'git', 'databases', 'ports', 'processes', 'health']) queries[`devtools.${name}`] = fixture(`devtools.${name}`);
    const slow = ['devtools.caches', 'devtools.venvs', 'devtools.projects', 'devtools.updates'];
    return {
      open: { page: 'devtools', queries, scripts: [[holdReplies, { held: ['devtools.'], never: slow }], [paintedHelper]] },
      run: (page) => paintMarked(page, 'git version 2.39.5'),
    };
  },
  reports: () => {
    const reply = softwareReport();
    const catalogue = JSON.parse(readFileSync(join(root, 'tests/fixtures/reports.list.json'), 'utf8'));
    // The window starts when the page gets the reply (its parse is the bridge's, before).
    function stampReply() {
      const inner = window.__ZORQ__.invoke;
      window.__ZORQ__.invoke = (cmd, args) => {
        const p = inner(cmd, args);
        if (cmd !== 'query' || args.name !== 'reports.generate') return p;
        return p.then((v) => {
          window.__replyAt = performance.now();
          performance.mark('zorq-start');
          return v;
        });
      };
    }
    return {
      open: { page: 'reports', queries: { 'reports.list': catalogue, 'reports.generate': reply }, scripts: [[stampReply], [paintedHelper]] },
      pre: async (page) => {
        const name = catalogue.data.find((k) => k.kind === reply.data.kind)?.name;
        await page.getByRole('combobox', { name: 'Report type' }).click();
        await page.getByRole('option', { name, exact: true }).click();
      },
      run: async (page) => {
        const drawn = page.evaluate(
          (title) =>
            new Promise((ok) => {
              const wait = () => (window.__replyAt === undefined ? setTimeout(wait, 1) : ok());
              wait();
            })
              .then(() => window.__whenPainted(() => document.querySelector('main')?.textContent.includes(title) && document.querySelector('main [data-total-rows]') !== null, window.__replyAt))
              .then((ms) => {
                performance.mark('zorq-end');
                return ms;
              }),
          reply.data.title,
        );
        await page.getByRole('button', { name: 'Generate' }).click();
        return drawn;
      },
    };
  },
  treemap: () => {
    const tiles = treemapTiles();
    // The analysis reply's hand-over, and the first label drawn on a canvas
    // (a drawing changes no element, so it is watched at the canvas).
    function stampAnalyze() {
      const fill = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function (...a) {
        window.__canvasDrawn = true;
        return fill.apply(this, a);
      };
      const ipc = window.__ZORQ__;
      const invoke = ipc.invoke;
      ipc.invoke = (cmd, args) => {
        const p = invoke(cmd, args);
        if (cmd !== 'query' || args.name !== 'storage.analyze') return p;
        return p.then((reply) => {
          window.__analyzeReply = performance.now();
          performance.mark('zorq-start');
          return reply;
        });
      };
    }
    return {
      open: {
        page: 'storage',
        queries: {
          'storage.devices': envelope({ disks: [], loop_devices: 0 }),
          'storage.analyze': envelope({ path: '/home/ana/big', size: 1_830_000_000, denied: 0, children: tiles }),
          'storage.compare': envelope({ snapshots: 0 }, 'partial', 'No earlier snapshot'),
        },
        // A scan takes longer than a frame: its reply is held until the
        // loading state the press shows has been painted, so that the
        // window holds the reply's work only, as it does in the program.
        scripts: [[stampAnalyze], [holdReplies, { held: ['storage.analyze'] }], [paintedHelper]],
      },
      pre: async (page) => {
        await page.waitForFunction(() => window.__zorqTest !== undefined);
        await page.evaluate(async () => {
          await window.__zorqTest.tab('Folder analyzer');
          await window.__zorqTest.type('Folder', '/home/ana/big');
        });
      },
      run: (page) =>
        page.evaluate(async () => {
          window.__analyzeReply = undefined;
          window.__canvasDrawn = false;
          [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Scan').click();
          await window.__whenPainted(() => document.querySelector('main section[aria-label="Loading"]') !== null, performance.now());
          window.__release();
          while (window.__analyzeReply === undefined) await new Promise((r) => setTimeout(r, 1));
          // The end of the first frame that shows the drawing, whether it was
          // drawn in a render or in the frame itself.
          for (;;) {
            await new Promise((r) => requestAnimationFrame(r));
            await scheduler.postTask(() => {}, { priority: 'user-blocking' });
            if (window.__canvasDrawn) break;
          }
          performance.mark('zorq-end');
          return performance.now() - window.__analyzeReply;
        }),
    };
  },
};

/** The renderer's main-thread CPU between the marks, its layouts and style recalculations, and those forced from script. */
function cpuOf(trace) {
  const events = trace.traceEvents;
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  const marks = events.filter((e) => e.name === 'zorq-start' || e.name === 'zorq-end');
  const t0 = Math.min(...marks.filter((m) => m.name === 'zorq-start').map((m) => m.ts));
  const t1 = Math.max(...marks.filter((m) => m.name === 'zorq-end').map((m) => m.ts));
  const pid = marks[0].pid;
  const main = events.filter((e) => e.ph === 'X' && e.pid === pid && e.ts >= t0 && e.ts <= t1 && names.get(`${e.pid}:${e.tid}`) === 'CrRendererMain');
  const scripts = main.filter((e) => e.name === 'FunctionCall' || e.name === 'TimerFire' || e.name === 'RunMicrotasks');
  const out = { cpu: 0, script: 0, style: 0, layout: 0, forced: 0 };
  for (const e of main) {
    const cpu = (e.tdur ?? 0) / 1000;
    if (e.name === 'ThreadControllerImpl::RunTask') out.cpu += cpu;
    if (e.name === 'FunctionCall') out.script += cpu;
    if (e.name === 'UpdateLayoutTree') out.style += cpu;
    if (e.name === 'Layout') out.layout += cpu;
    if ((e.name === 'UpdateLayoutTree' || e.name === 'Layout') && scripts.some((s) => s.ts <= e.ts && s.ts + s.dur >= e.ts + e.dur)) out.forced += cpu;
  }
  return out;
}

const c = CASES[which]?.();
if (!c) throw new Error(`unknown case ${which}: ${Object.keys(CASES).join(', ')}`);
let work = null;
const sites = [...given];
if (sites.length === 0) {
  work = mkdtempSync(join(tmpdir(), 'zorq-bench-'));
  sites.push(join(work, 'site'));
  await buildSite(sites[0]);
}
const servers = [];
const figures = sites.map(() => ({ wall: [], cpu: [], script: [], style: [], layout: [], forced: [] }));
try {
  for (let r = 0; r < rounds; r++) {
    for (let s = 0; s < sites.length; s++) {
      process.env.ZORQ_BENCH_SITE = resolve(sites[s]);
      servers[s] ??= await start();
      const { base, browser } = servers[s];
      const { page, context } = await openPage(browser, base, c.open);
      if (c.pre) await c.pre(page);
      await browser.startTracing(page, { categories: ['devtools.timeline', 'blink.user_timing', 'toplevel'] });
      const wall = await c.run(page);
      const trace = JSON.parse((await browser.stopTracing()).toString());
      const k = cpuOf(trace);
      figures[s].wall.push(wall);
      for (const key of Object.keys(k)) figures[s][key].push(k[key]);
      await context.close();
    }
  }
  console.log(`${which}: reply to painted, medians of ${rounds} rounds (ms)`);
  for (let s = 0; s < sites.length; s++) {
    const f = figures[s];
    const m = (k) => median(f[k]).toFixed(1);
    console.log(
      `  ${given.length ? sites[s] : 'this tree'}: wall ${m('wall')} (min ${Math.min(...f.wall).toFixed(1)}); main-thread CPU ${m('cpu')} (min ${Math.min(...f.cpu).toFixed(1)}): script ${m('script')}, style ${m('style')}, layout ${m('layout')}, forced from script ${m('forced')}`,
    );
  }
} finally {
  for (const s of servers) await s.stop();
  if (work) rmSync(work, { recursive: true, force: true });
}
