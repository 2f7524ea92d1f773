#!/usr/bin/env node
// Benchmark (not a test): the Performance page's live charts (600 points)
// under fake "metrics" events, in chromium on the page test build. Ten
// minutes are 600 samples, one second apart by their time stamps, each drawn
// in a frame of its own: the same samples and chart updates as ten real
// minutes, only without the idle second between them. The heap after
// collection is read once the charts are full and then after every minute of
// samples; the slope over the readings shows a leak, the noise of a single
// reading does not. Usage: node bench/performance-live-heap.mjs [minutes]
import { envelope, fixture } from '../scripts/e2e-harness.mjs';
import { heapAfterGc, openPage, start } from './lib.mjs';
import { trendLines } from './heap-trend.mjs';

const minutes = Number(process.argv[2] ?? 10);
// The store keeps 900 samples and the charts the newest 600: both are full
// before the first figure.
const FILL = 900;

/** Samples `from` … `from + count - 1`, one a frame, each handed to the page as the bridge's event. */
function emitSamples({ from, count }) {
  return (async () => {
    for (let n = from; n < from + count; n++) {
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
  const t0 = Date.now();
  await page.evaluate(emitSamples, { from: 0, count: FILL });
  const fillMs = Date.now() - t0;
  const readings = [{ minute: 0, ...(await heapAfterGc(page, cdp)) }];
  const t1 = Date.now();
  for (let m = 1; m <= minutes; m++) {
    await page.evaluate(emitSamples, { from: FILL + (m - 1) * 60, count: 60 });
    readings.push({ minute: m, ...(await heapAfterGc(page, cdp)) });
  }
  const runMs = Date.now() - t1;
  const canvases = await page.locator('main canvas').count();
  console.log(`performance live charts: ${canvases} chart canvases, ${FILL} samples to fill, then ${events} samples = ${minutes} min at 1 s, one a frame; ${(runMs / events).toFixed(1)} ms a sample drawn with the readings (${(fillMs / FILL).toFixed(1)} while filling)`);
  for (const line of trendLines(readings)) console.log(line);
  await context.close();
} finally {
  await stop();
}
