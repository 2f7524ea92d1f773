#!/usr/bin/env node
// Benchmark (not a test): the Files browser on a folder of 20,000 entries and
// the folder analyzer's treemap of 60×20 tiles, in Chromium on the page test
// build with fixture replies. The browser's sort is set beside a bare sort of
// the same rows in the same page. Usage:
//   node bench/space-pages.mjs [--files|--treemap] [pages-test dir]
// (--files or --treemap times only that one; the default is both).
import { resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { baseConfig, envelope, installMock, root } from '../scripts/e2e-harness.mjs';
import { serve } from '../scripts/serve-folder.mjs';
import { folderEntries, holdReplies, paintedHelper, treemapTiles } from './lib.mjs';

const flags = process.argv.slice(2).filter((a) => a.startsWith('--'));
const only = flags.length === 0 ? null : flags[0].slice(2);
const dir = resolve(process.argv.slice(2).find((a) => !a.startsWith('--')) ?? resolve(root, '..', 'build', 'pages-test'));
const N = 20_000;
const entries = folderEntries(N);
const tiles = treemapTiles();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const server = await serve(dir);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const config = baseConfig({
    queries: {
      'files.list': envelope({ path: '/home/ana/big', entries, parent: '/home/ana', free: 1 << 30, total: 1 << 31, protected: false }),
      'storage.devices': envelope({ disks: [], loop_devices: 0 }),
      'storage.analyze': envelope({ path: '/home/ana/big', size: 1_830_000_000, denied: 0, children: tiles }),
      'storage.compare': envelope({ snapshots: 0 }, 'partial', 'No earlier snapshot'),
    },
  });
  const firstRows = [];
  const sorts = [];
  const bare = [];
  const treemap = [];
  for (let run = 0; run < 5; run++) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    await page.addInitScript(() => localStorage.setItem('zorq.page', 'dashboard'));
    await page.addInitScript(installMock, config);
    // The analysis reply's hand-over time, for the treemap's drawing from reply to drawn.
    await page.addInitScript(() => {
      const ipc = window.__ZORQ__;
      const invoke = ipc.invoke;
      ipc.invoke = (cmd, args) => {
        const p = invoke(cmd, args);
        if (cmd !== 'query' || args.name !== 'storage.analyze') return p;
        return p.then((reply) => {
          window.__analyzeReply = performance.now();
          return reply;
        });
      };
    });
    // A scan takes longer than a frame: the analysis reply waits until the
    // loading state its press shows has been painted (window.__release).
    await page.addInitScript(holdReplies, { held: ['storage.analyze'] });
    await page.addInitScript(paintedHelper);
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.waitForFunction(() => window.__zorqTest !== undefined);
    if (only !== 'treemap') {
      // Files: from navigation to the first page of rows drawn (the page is 300
      // rows; the table draws those its scroll box shows, and spacers for the rest).
      firstRows.push(
        await page.evaluate(async () => {
          const t0 = performance.now();
          await window.__zorqTest.go('files');
          const drawn = () => {
            const body = document.querySelector('[data-total-rows="20000"] tbody');
            if (!body) return false;
            const rows = body.querySelectorAll('tr:not([data-spacer])').length;
            const spacers = [...body.querySelectorAll('tr[data-spacer]')];
            // Either all 300 rows, or the shown ones with the rest of the page held by a spacer.
            return rows >= 300 || (rows >= 10 && spacers.length > 0 && spacers.some((tr) => tr.offsetHeight > 0));
          };
          while (!drawn()) await new Promise((r) => requestAnimationFrame(r));
          return performance.now() - t0;
        }),
      );
      // One sort change, and a bare sort of the same rows with the same collator rules.
      const [sortMs, bareMs] = await page.evaluate(async () => {
        const header = [...document.querySelectorAll('th button')].find((b) => b.textContent.trim().toLowerCase() === 'size');
        const first = () => document.querySelector('[data-total-rows] tbody tr:not([data-spacer])')?.textContent;
        const before = first();
        const t0 = performance.now();
        header.click();
        while (first() === before) await new Promise((r) => requestAnimationFrame(r));
        const sortMs = performance.now() - t0;
        const rows = window.__mock.config.queries['files.list'].data.entries.map((e) => ({ ...e }));
        const t1 = performance.now();
        rows.sort((a, b) => b.size - a.size);
        return [sortMs, performance.now() - t1];
      });
      sorts.push(sortMs);
      bare.push(bareMs);
    }
    if (only !== 'files') {
      // Treemap: from pressing Scan to its loading state painted, and from
      // the scan's reply (given once that is painted) to the canvas drawn
      // (two frames after it appears).
      treemap.push(
        await page.evaluate(async () => {
          await window.__zorqTest.go('storage');
          await window.__zorqTest.tab('Folder analyzer');
          await window.__zorqTest.type('Folder', '/home/ana/big');
          window.__analyzeReply = 0;
          const t0 = performance.now();
          [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Scan').click();
          const loading = await window.__whenPainted(() => document.querySelector('main section[aria-label="Loading"]') !== null, t0);
          window.__release();
          while (!document.querySelector('[aria-label="Directory size treemap"] canvas')) await new Promise((r) => setTimeout(r, 1));
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const t1 = performance.now();
          return [loading, t1 - window.__analyzeReply];
        }),
      );
    }
    await context.close();
  }
  if (only !== 'treemap') {
    const sortMs = median(sorts);
    const bareMs = median(bare);
    console.log(`files browser, 20000 entries: first page of rows ${median(firstRows).toFixed(0)} ms (median of 5)`);
    console.log(`  sort change ${sortMs.toFixed(0)} ms; bare sort of the same rows ${bareMs.toFixed(1)} ms; ${(sortMs / Math.max(bareMs, 0.01)).toFixed(2)}× (goal 1.5×)`);
  }
  if (only !== 'files') console.log(`treemap 60×20 tiles: scan press to its loading state painted ${median(treemap.map((t) => t[0])).toFixed(0)} ms; reply to drawn ${median(treemap.map((t) => t[1])).toFixed(0)} ms (goal 100 ms; median of 5)`);
} finally {
  await browser.close();
  server.close();
}
