#!/usr/bin/env node
// Benchmark (not a test): what one live metrics sample costs a page that
// shows only the header's figures (App Settings) and one that charts them
// (the Dashboard). Per sample: the React commits, the components that ran
// (named), the DOM changes, and the renderer's main-thread CPU from the
// event's hand-over until the frame after it (a Chromium trace). Samples are
// the program's own metrics.current reply (tests/fixtures), its figures
// moved a little each time as a live stream does.
// Given several page test builds (folders), each page runs on them in turn,
// block by block, so a change is paired with what it replaces in one run.
// Usage: node bench/metrics-sample.mjs [rounds] [site ...]   (PAGES=app,dashboard)
import { loadavg } from 'node:os';
import { fixture } from '../scripts/e2e-harness.mjs';
import { resolve } from 'node:path';
import { serve } from '../scripts/serve-folder.mjs';
import { markedSpans, median, openPage, start } from './lib.mjs';

const rounds = Number(process.argv[2] ?? 30);
const given = process.argv.slice(3).map((s) => resolve(s));
const pages = (process.env.PAGES ?? 'app,dashboard').split(',');
const BLOCK = 5;

/** An init script: counts React commits and the components each ran, through the developer-tools hook React calls in every build. */
function countRenders() {
  window.__renders = { commits: 0, components: 0, names: {} };
  const COMPONENT = new Set([0, 1, 11, 14, 15]);
  const nameOf = (f) => {
    const t = f.type?.type ?? f.type?.render ?? f.type;
    return (t && (t.displayName || t.name)) || '?';
  };
  // Walks the fibers this commit touched: a subtree whose children were not
  // cloned was not visited by the render.
  const walk = (f) => {
    const r = window.__renders;
    if (COMPONENT.has(f.tag) && (f.flags & 1) === 1) {
      r.components += 1;
      const n = nameOf(f);
      r.names[n] = (r.names[n] ?? 0) + 1;
    }
    if (f.alternate !== null && f.child === f.alternate.child) return;
    for (let c = f.child; c; c = c.sibling) walk(c);
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => {},
    onScheduleFiberRoot: () => {},
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    onCommitFiberRoot: (_id, root) => {
      window.__renders.commits += 1;
      walk(root.current);
    },
  };
}

const PARTS = { FunctionCall: 'script', TimerFire: 'script', RunMicrotasks: 'script', UpdateLayoutTree: 'style', Layout: 'layout', Paint: 'paint', PrePaint: 'paint', Layerize: 'paint' };

/** The renderer's main-thread CPU (ms) inside each marked window: all of it, and its script, style, layout and paint. */
function windows(trace) {
  const { main, spans } = markedSpans(trace);
  return spans.map(({ from, to }) => {
    const w = { cpu: 0, script: 0, style: 0, layout: 0, paint: 0 };
    for (const e of main) {
      if (e.ts < from || e.ts + e.dur > to) continue;
      const ms = (e.tdur ?? 0) / 1000;
      if (e.name === 'ThreadControllerImpl::RunTask') w.cpu += ms;
      // Nested script events (a microtask run inside a call) count once, at the outer one.
      else if (PARTS[e.name] && !(PARTS[e.name] === 'script' && main.some((o) => o !== e && PARTS[o.name] === 'script' && o.ts <= e.ts && o.ts + o.dur >= e.ts + e.dur)))
        w[PARTS[e.name]] += ms;
    }
    return w;
  });
}

/** Sample i: the fixture's figures moved as a live stream moves them. */
function sampleOf(base, i) {
  return {
    ...base,
    ts: base.ts + i * 2000,
    cpu: 5 + ((i * 7) % 40) + 0.3,
    mem_used: base.mem_used + ((i * 37) % 11) * 64 * 1024 ** 2,
    per_core: base.per_core.map((c, k) => (c + i * 3 + k) % 100),
    net_rx_bps: (i * 1543) % 20000,
    net_tx_bps: (i * 711) % 9000,
    load: base.load.map((l) => l + (i % 5) / 100),
  };
}

async function openOne(browser, base, id) {
  const { context, page } = await openPage(browser, base, { page: id, scripts: [[countRenders]] });
  await page.evaluate(() => {
    window.__mutations = 0;
    new MutationObserver((list) => {
      window.__mutations += list.length;
    }).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  });
  return { context, page };
}

/** Emits one sample between the window marks; resolves after the frame that follows it and a task. */
function emitMarked(page, sample) {
  return page.evaluate(
    (s) =>
      new Promise((done) => {
        const before = { ...window.__renders, m: window.__mutations };
        performance.mark('zorq-window-start');
        window.__mock.emit('metrics', s);
        requestAnimationFrame(() =>
          setTimeout(() => {
            performance.mark('zorq-window-end');
            const r = window.__renders;
            done({ commits: r.commits - before.commits, components: r.components - before.components, mutations: window.__mutations - before.m });
          }, 0),
        );
      }),
    sample,
  );
}

if (given.length) process.env.ZORQ_BENCH_SITE = given[0];
const { base: firstBase, browser, stop } = await start();
const servers = [];
try {
  const sample = fixture('metrics.current').data;
  const sites = given.length ? given : ['this tree'];
  const bases = [firstBase];
  for (const s of sites.slice(1)) {
    const server = await serve(s);
    servers.push(server);
    bases.push(`http://127.0.0.1:${server.address().port}/`);
  }
  console.log(`load ${loadavg().map((l) => l.toFixed(2)).join(' ')}; ${rounds} samples per page and build`);
  for (const id of pages) {
    const runs = [];
    for (const b of bases) runs.push({ ...(await openOne(browser, b, id)), cpu: [], counts: [] });
    // Warm-up: the first samples fill the strip and mount the charts.
    for (const r of runs) for (let i = 0; i < 5; i++) await emitMarked(r.page, sampleOf(sample, i));
    for (const r of runs) await r.page.evaluate(() => (window.__renders.names = {}));
    let i = 5;
    while (runs[0].cpu.length < rounds) {
      for (const r of runs) {
        await browser.startTracing(r.page, { categories: ['devtools.timeline', 'blink.user_timing', 'toplevel'] });
        for (let k = 0; k < BLOCK; k++) r.counts.push(await emitMarked(r.page, sampleOf(sample, i + k)));
        const trace = JSON.parse((await browser.stopTracing()).toString());
        r.cpu.push(...windows(trace));
      }
      i += BLOCK;
    }
    runs.forEach((r, k) => {
      const med = (f) => median(r.counts.map(f));
      console.log(
        `${id} [${sites[k]}]: main-thread CPU per sample median ${['cpu', 'script', 'style', 'layout', 'paint'].map((p) => `${p} ${median(r.cpu.map((w) => w[p])).toFixed(2)}`).join(', ')} ms; ` +
          `commits ${med((c) => c.commits)}, components ${med((c) => c.components)}, DOM changes ${med((c) => c.mutations)}`,
      );
    });
    for (const r of runs) {
      const names = await r.page.evaluate(() => window.__renders.names);
      const top = Object.entries(names)
        .sort((a, b) => b[1] - a[1])
        .slice(0, 12)
        .map(([n, c]) => `${n} ${(c / rounds).toFixed(1)}`);
      console.log(`  components per sample: ${top.join(', ') || 'none'}`);
      await r.context.close();
    }
  }
} finally {
  for (const s of servers) s.close();
  await stop();
}
