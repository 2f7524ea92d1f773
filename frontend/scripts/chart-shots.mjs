#!/usr/bin/env node
// Screenshots of every page that draws a chart, light and dark, with fixture
// replies and fake metrics events, for looking at the charts by eye.
// Usage: node scripts/chart-shots.mjs [outDir]   (default: build/chart-shots)
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { serve } from './serve-folder.mjs';
import { envelope, fixture, pageHarness, root } from './e2e-harness.mjs';

const out = process.argv[2] ?? join(root, '..', 'build', 'chart-shots');
mkdirSync(out, { recursive: true });

const T0 = Date.parse('2026-12-16T10:00:00Z');
const wave = (i, lo, hi, period = 17) => lo + ((hi - lo) * (1 + Math.sin(i / period * Math.PI * 2))) / 2;
const sample = (i) => ({
  ts: T0 + i * 2000,
  cpu: wave(i, 8, 64),
  per_core: [wave(i, 5, 90), wave(i + 5, 5, 70), wave(i + 9, 2, 40), wave(i + 3, 10, 95)],
  freq_mhz: [2400 + (i % 7) * 100, 2600, 2200, 3000],
  load: [wave(i, 0.2, 2.4), 0.4, 0.33],
  cpu_temp: wave(i, 45, 71, 23),
  mem_used: wave(i, 3, 4.2, 40) * 1024 ** 3,
  mem_total: 8 * 1024 ** 3,
  mem_available: 4 * 1024 ** 3,
  mem_cached: 1024 ** 3,
  mem_buffers: 64 * 1024 ** 2,
  swap_used: 256 * 1024 ** 2,
  swap_total: 2 * 1024 ** 3,
  psi_mem: 0.1,
  net_rx_bps: wave(i, 2e4, 3.2e6, 11),
  net_tx_bps: wave(i + 4, 1e3, 6e5, 13),
  disk_read_bps: wave(i, 0, 8e6, 9),
  disk_write_bps: wave(i + 2, 1e5, 2.5e6, 15),
  disks: [{ name: 'vda', util: 3 }],
  ifaces: [{ name: 'eth0', rx_total: 1e9, tx_total: 2e8 }],
  gpu: [],
  temps: [],
  battery: { present: true, status: 'Discharging', percent: 64, power_w: wave(i, 6, 14) },
  on_ac: false,
});
const history = (n, step, f) => Array.from({ length: n }, (_v, i) => f(i, T0 - (n - i) * step));

const QUERIES = {
  'metrics.history': envelope({
    resolution: 'minute',
    complete: true,
    note: '',
    points: history(120, 60_000, (i, ts) => ({ ts, cpu: wave(i, 5, 80, 30), mem: wave(i, 3, 5, 50) * 1024 ** 3, mem_total: 8 * 1024 ** 3, temp: wave(i, 40, 70, 40), rd: wave(i, 0, 4e6, 20), wr: wave(i, 0, 2e6, 25), rx: wave(i, 0, 1e6, 15), tx: wave(i, 0, 2e5, 18) })),
  }),
  'network.usage': envelope({
    daily: history(10, 86_400_000, (i, ts) => ({ day: new Date(ts).toISOString().slice(0, 10), rx: wave(i, 1e8, 3e9, 5), tx: wave(i, 1e7, 4e8, 7) })),
    note: '',
  }),
  'network.process_usage': envelope({ processes: [] }),
  'storage.history': envelope({
    points: history(30, 86_400_000, (i, ts) => ({ ts, mounts: [{ mount: '/', used: 4e10 + i * 3e8, size: 1e11 }, { mount: '/home', used: 1.2e11 + i * 1e9, size: 5e11 }] })),
    forecasts: [],
  }),
  'power.battery': fixture('power.battery@discharging'),
  'power.history': fixture('power.history@degraded'),
  'services.boot': fixture('services.boot@blame'),
  'containers.df': fixture('containers.df@docker'),
  'security.score': envelope({ score: 72, grade: 'C', checks: [] }),
  'hardware.cpu': fixture('hardware.cpu'),
  'hardware.sensors': fixture('hardware.sensors@nofans'),
  'files.types': envelope({
    path: '/home/ana',
    total: 9.6e9,
    files: 12345,
    categories: [
      { category: 'Video', size: 4.1e9, count: 40 },
      { category: 'Images', size: 2.2e9, count: 5000 },
      { category: 'Documents', size: 1.4e9, count: 3000 },
      { category: 'Archives', size: 1.1e9, count: 60 },
      { category: 'Code', size: 0.5e9, count: 4000 },
      { category: 'Other', size: 0.3e9, count: 245 },
    ],
    extensions: [{ ext: 'mp4', category: 'Video', count: 40, size: 4.1e9 }],
  }),
};

// Page, tab to open (null: the first), what to do before the picture, picture name.
const SHOTS = [
  ['dashboard', null, null, 'dashboard'],
  ['performance', null, null, 'performance-live'],
  ['performance', 'History', null, 'performance-history'],
  ['network', 'Traffic', null, 'network-traffic'],
  ['storage', 'Activity', null, 'storage-activity'],
  ['storage', 'Trends', null, 'storage-trends'],
  ['power', null, null, 'power-battery'],
  ['hardware', null, null, 'hardware-cpu'],
  ['hardware', 'Sensors', null, 'hardware-sensors'],
  ['services', 'Boot analysis', null, 'services-boot'],
  ['files', 'File types', async (page) => {
    await page.getByLabel('Folder to analyse').fill('/home/ana');
    await page.getByRole('button', { name: 'Analyse' }).click();
  }, 'files-types'],
  ['security', null, null, 'security-overview'],
  ['virtualization', 'Disk usage', null, 'virtualization-disk'],
];

const work = mkdtempSync(join(tmpdir(), 'zorq-shots-'));
let browser;
let server;
try {
  await build({ root, mode: 'pagetest', logLevel: 'warn', build: { outDir: work, emptyOutDir: true } });
  server = await serve(work);
  const base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  const errors = [];
  const h = pageHarness({ browser, base, pageErrors: errors, unknownQueries: new Set() });
  for (const theme of ['light', 'dark']) {
    for (const [pageId, tab, before, name] of SHOTS) {
      const { context, page } = await h.open({ page: pageId, queries: QUERIES, theme });
      try {
        for (let i = 0; i < 90; i++) await page.evaluate((s) => window.__mock.emit('metrics', s), sample(i));
        if (tab) await page.getByRole('tab', { name: tab }).click();
        if (before) await before(page);
        await page.waitForTimeout(1500);
        // Hover the first chart's middle, so the tooltip shows too.
        const chart = page.locator('[role="img"] canvas').first();
        if (await chart.count()) {
          const box = await chart.boundingBox();
          if (box) await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.5);
          await page.waitForTimeout(300);
          await chart.scrollIntoViewIfNeeded();
        }
        await page.screenshot({ path: join(out, `${name}-${theme}.png`) });
        console.log(join(out, `${name}-${theme}.png`));
      } catch (e) {
        console.log(`FAIL ${name}-${theme}: ${e?.message ?? e}`);
      } finally {
        await context.close();
      }
    }
  }
  if (errors.length) console.log(`page errors:\n${[...new Set(errors)].slice(0, 20).join('\n')}`);
} finally {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
}
