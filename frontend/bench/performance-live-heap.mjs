#!/usr/bin/env node
// Benchmark (not a test): the Performance page's live charts (600 points) under fake "metrics" events one second apart, in chromium on the page test build; the heap after collection once the charts are full and again after ten more minutes of events (goal: no growth). Usage: node bench/performance-live-heap.mjs [minutes]
import { envelope, fixture } from '../scripts/e2e-harness.mjs';
import { heapAfterGc, mb, openPage, start } from './lib.mjs';

const minutes = Number(process.argv[2] ?? 10);
// The store keeps 900 samples and the charts the newest 600: both are full
// before the first figure.
const FILL = 900;

// Emits `count` samples one (page) second apart from `from`, one a frame, so
// every sample is drawn as it would be live.
function emitSamples({ from, count }) {
  return (async () => {
    for (let i = 0; i < count; i++) {
      const n = from + i;
      const wave = (k) => 50 + 40 * Math.sin((n + k) / 17);
      window.__mock.emit('metrics', {
        ts: window.__t0 + n * 1000,
        cpu: wave(0),
        per_core: Array.from({ length: 8 }, (_, k) => wave(k)),
        freq_mhz: Array.from({ length: 8 }, (_, k) => 1800 + 10 * wave(k)),
        mem_used: (4 + Math.sin(n / 50)) * 2 ** 30,
        mem_total: 16 * 2 ** 30,
        swap_used: 2 ** 28,
        swap_total: 2 ** 31,
        net_rx_bps: 1e5 * wave(1),
        net_tx_bps: 1e4 * wave(2),
        disk_read_bps: 1e6 * wave(3),
        disk_write_bps: 1e6 * wave(4),
        cpu_temp: 40 + wave(5) / 5,
        load: [wave(0) / 20, wave(1) / 20, wave(2) / 20],
        psi_cpu: 1.5,
        psi_mem: 0,
        psi_io: 0.2,
        gpu: null,
        battery: null,
      });
      await new Promise((r) => requestAnimationFrame(r));
    }
  })();
}

const { base, browser, stop } = await start();
try {
  const { page, context } = await openPage(browser, base, {
    page: 'performance',
    queries: {
      'processes.top': fixture('processes.top'),
      'performance.marks': envelope([]),
      'metrics.history': envelope({ resolution: 'minute', points: [], complete: false, note: '' }),
      'power.profiles': envelope({ active: 'balanced', available: ['power-saver', 'balanced', 'performance'], degraded: null }),
      'processes.list': fixture('processes.list'),
    },
  });
  await page.getByText('Waiting for live samples…').waitFor();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const events = minutes * 60;
  await page.evaluate((total) => (window.__t0 = Date.now() - total * 1000), FILL + events);
  const start0 = Date.now();
  await page.evaluate(emitSamples, { from: 0, count: FILL });
  const fillMs = Date.now() - start0;
  const before = await heapAfterGc(page, cdp);
  // The heap each fifth of the run: a leak climbs step by step, noise does not.
  const steps = [before.bytes];
  const start1 = Date.now();
  for (let k = 0; k < 5; k++) {
    await page.evaluate(emitSamples, { from: FILL + (k * events) / 5, count: events / 5 });
    if (k < 4) steps.push((await heapAfterGc(page, cdp)).bytes);
  }
  const runMs = Date.now() - start1;
  const after = await heapAfterGc(page, cdp);
  steps.push(after.bytes);
  const canvases = await page.locator('main canvas').count();
  const growth = after.bytes - before.bytes;
  console.log(`performance live charts: ${canvases} chart canvases, ${FILL} samples to fill, then ${events} samples = ${minutes} min at 1 s; ${(runMs / events).toFixed(1)} ms a sample drawn (${(fillMs / FILL).toFixed(1)} while filling)`);
  console.log(`  heap after GC, charts full:        ${mb(before.bytes)}, ${before.nodes} DOM nodes, ${before.listeners} listeners`);
  console.log(`  heap after GC, ${minutes} min later:      ${mb(after.bytes)}, ${after.nodes} DOM nodes, ${after.listeners} listeners`);
  console.log(`  heap each ${minutes / 5} min: ${steps.map(mb).join(', ')}`);
  console.log(`  growth: ${(growth / 1024).toFixed(0)} KiB (${((100 * growth) / before.bytes).toFixed(1)} %; goal: none)`);
  await context.close();
} finally {
  await stop();
}
