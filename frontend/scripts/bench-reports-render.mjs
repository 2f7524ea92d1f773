#!/usr/bin/env node
// How long the Reports page takes from the generate reply to the drawn report,
// in Debian's chromium on the page test build, for a large real reply against
// a small one in the same run (their ratio is the figure to watch).
// Usage: node scripts/bench-reports-render.mjs LARGE.json [SMALL.json]  (whole reply envelopes, as --query prints them)
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { baseConfig, installMock, root } from './e2e-harness.mjs';
import { serve } from './serve-folder.mjs';

const [largePath, smallPath = join(root, 'tests/fixtures/reports.generate@performance.json')] = process.argv.slice(2);
if (!largePath) {
  console.error('usage: node scripts/bench-reports-render.mjs LARGE.json [SMALL.json]');
  process.exit(2);
}
const RUNS = Number(process.env.RUNS ?? 5);

// Stamps the moment the reply is handed to the page and the last change of the page's own area after it
// (the header's live strip changes on its own and is left out).
function stamp() {
  const invoke = window.__ZORQ__.invoke;
  window.__ZORQ__.invoke = (cmd, args) => {
    const p = invoke(cmd, args);
    if (cmd === 'query' && args.name === 'reports.generate') {
      return p.then((v) => {
        window.__replyAt = performance.now();
        window.__lastChange = window.__replyAt;
        new MutationObserver(() => (window.__lastChange = performance.now())).observe(document.querySelector('main') ?? document.body, { subtree: true, childList: true, characterData: true });
        return v;
      });
    }
    return p;
  };
}

const work = mkdtempSync(join(tmpdir(), 'zorq-bench-'));
let server;
let browser;
try {
  await build({ root, mode: 'pagetest', logLevel: 'warn', build: { outDir: join(work, 'site'), emptyOutDir: true } });
  server = await serve(join(work, 'site'));
  const base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

  async function once(reply) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const config = baseConfig({ queries: { 'reports.list': JSON.parse(readFileSync(join(root, 'tests/fixtures/reports.list.json'), 'utf8')), 'reports.generate': reply } });
    await page.addInitScript(() => localStorage.setItem('zorq.page', 'reports'));
    await page.addInitScript(installMock, config);
    await page.addInitScript(stamp);
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.getByRole('button', { name: 'Generate' }).click();
    await page.waitForFunction(() => window.__replyAt !== undefined);
    // Drawn: no change for 500 ms after the reply's last one.
    await page.waitForFunction(() => performance.now() - window.__lastChange > 500, null, { polling: 50, timeout: 30_000 });
    const ms = await page.evaluate(() => window.__lastChange - window.__replyAt);
    await context.close();
    return ms;
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const figures = {};
  for (const [label, path] of [['large', largePath], ['small', smallPath]]) {
    const reply = JSON.parse(readFileSync(path, 'utf8'));
    const runs = [];
    for (let i = 0; i < RUNS; i += 1) runs.push(await once(reply));
    figures[label] = { file: path, bytes: readFileSync(path).length, median_ms: Number(median(runs).toFixed(1)), runs: runs.map((r) => Number(r.toFixed(1))) };
  }
  figures.ratio = Number((figures.large.median_ms / Math.max(figures.small.median_ms, 0.1)).toFixed(2));
  console.log(JSON.stringify(figures, null, 1));
} finally {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
}
