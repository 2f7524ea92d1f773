#!/usr/bin/env node
// Benchmark (not a test): the Files browser on a folder of 20,000 entries and
// the folder analyzer's treemap of 60×20 tiles, in Chromium on the page test
// build with fixture replies. The browser's sort is set beside a bare sort of
// the same rows in the same page. Usage: node bench/space-pages.mjs [pages-test dir]
import { resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { baseConfig, envelope, installMock, root } from '../scripts/e2e-harness.mjs';
import { serve } from '../scripts/serve-folder.mjs';

const dir = resolve(process.argv[2] ?? resolve(root, '..', 'build', 'pages-test'));
const N = 20_000;
const entries = Array.from({ length: N }, (_, i) => ({
  name: `file-${(i * 7919) % N}.txt`,
  path: `/home/ana/big/file-${(i * 7919) % N}.txt`,
  dir: false,
  symlink: false,
  link_target: null,
  size: (i * 104729) % 5_000_000,
  modified: 1_740_000_000 + i,
  perm: '-rw-r--r--',
  owner: 'ana',
}));
const tiles = Array.from({ length: 60 }, (_, i) => ({
  name: `d${i}`,
  path: `/home/ana/big/d${i}`,
  size: (60 - i) * 1_000_000,
  files: 20,
  dir: true,
  children: Array.from({ length: 20 }, (_, k) => ({ name: `f${k}`, path: `/home/ana/big/d${i}/f${k}`, size: (20 - k) * 50_000, files: 1, dir: false })),
}));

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
    await page.goto(base, { waitUntil: 'networkidle' });
    // Files: from navigation to the first page of rows.
    firstRows.push(
      await page.evaluate(async () => {
        const t0 = performance.now();
        await window.__zorqTest.go('files');
        while (!document.querySelector('[data-total-rows="20000"] tbody tr:nth-child(300)')) await new Promise((r) => requestAnimationFrame(r));
        return performance.now() - t0;
      }),
    );
    // One sort change, and a bare sort of the same rows with the same collator rules.
    const [sortMs, bareMs] = await page.evaluate(async () => {
      const header = [...document.querySelectorAll('th button')].find((b) => b.textContent.trim().toLowerCase() === 'size');
      const first = () => document.querySelector('[data-total-rows] tbody tr')?.textContent;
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
    // Treemap: from pressing Scan to the canvas drawn (two frames after it appears).
    treemap.push(
      await page.evaluate(async () => {
        await window.__zorqTest.go('storage');
        await window.__zorqTest.tab('Folder analyzer');
        await window.__zorqTest.type('Folder', '/home/ana/big');
        const t0 = performance.now();
        [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Scan').click();
        while (!document.querySelector('[aria-label="Directory size treemap"] canvas')) await new Promise((r) => setTimeout(r, 1));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return performance.now() - t0;
      }),
    );
    await context.close();
  }
  console.log(`files browser, 20000 entries: first page of rows ${median(firstRows).toFixed(0)} ms (median of 5)`);
  console.log(`  sort change ${median(sorts).toFixed(0)} ms; bare sort of the same rows ${median(bare).toFixed(1)} ms`);
  console.log(`treemap 60×20 tiles: scan press to drawn ${median(treemap).toFixed(0)} ms (median of 5)`);
} finally {
  await browser.close();
  server.close();
}
