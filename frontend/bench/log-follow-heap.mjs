#!/usr/bin/env node
// Benchmark (not a test): the Logs page's viewer holding 5,000 journal lines
// plus the 2,000 newest followed entries, in chromium on the page test build
// with a fake journal. The page runs on Playwright's clock: ten minutes of
// follow are the viewer's own 300 polls of 2 s, 200 new entries each, every
// one drawn before the clock moves on. The heap after collection is read once
// the follow buffer is full and then after every minute; the slope over the
// readings shows a leak, the noise of a single reading does not (goal: flat).
// Usage: node bench/log-follow-heap.mjs [minutes]
import { envelope, fixture } from '../scripts/e2e-harness.mjs';
import { heapAfterGc, openPage, start } from './lib.mjs';
import { trendLines } from './heap-trend.mjs';

const minutes = Number(process.argv[2] ?? 10);
const LINES = 5000;
const PER_POLL = 200; // the viewer's poll asks for at most 200
const POLL_MS = 2000;
const FULL = 2000 / PER_POLL; // polls until the follow buffer is full

// A journal: the first read answers LINES entries; each poll with a cursor
// answers PER_POLL newer ones and the next cursor.
function fakeJournal({ lines, perPoll }) {
  const inner = window.__ZORQ__.invoke;
  let next = 0;
  window.__polls = 0;
  const entry = (n, ts) => ({
    boot: 'b0',
    comm: n % 3 ? 'sshd' : 'kernel',
    ident: n % 3 ? 'sshd' : 'kernel',
    level: ['err', 'warning', 'info', 'debug'][n % 4],
    message: `entry ${n}: ${'connection from 192.0.2.'.concat(n % 250)} port ${1024 + (n % 60000)} closed by remote host`,
    pid: String(1000 + (n % 5000)),
    priority: 3 + (n % 4),
    transport: 'syslog',
    ts,
    unit: n % 3 ? 'ssh.service' : null,
  });
  window.__ZORQ__.invoke = (cmd, args) => {
    if (cmd !== 'query' || args.name !== 'logs.query') return inner(cmd, args);
    const polled = typeof args.args?.cursor === 'string' && args.args.cursor !== '';
    const count = polled ? perPoll : lines;
    const entries = [];
    for (let i = 0; i < count; i++) {
      const n = next + count - 1 - i; // newest first
      entries.push(entry(n, 1765789200 + n));
    }
    next += count;
    if (polled) window.__polls += 1;
    window.__newest = `entry ${next - 1}:`;
    return Promise.resolve({ _availability: { status: 'available' }, collected_at: '2026-12-15T10:00:00+00:00', data: { count, cursor: `c${next}`, entries } });
  };
}

const { base, browser, stop } = await start();
try {
  const { page, context } = await openPage(browser, base, {
    page: 'logs',
    clock: true,
    queries: {
      'logs.query': envelope({ count: 0, cursor: null, entries: [] }),
      'logs.issues': fixture('logs.issues'),
      'logs.boots': fixture('logs.boots'),
    },
    scripts: [[fakeJournal, { lines: LINES, perPoll: PER_POLL }]],
  });
  const table = page.locator('main [data-total-rows]').first();
  await table.waitFor();
  const rowsShown = async () => Number(await table.getAttribute('data-total-rows'));
  await page.getByRole('button', { name: 'Follow live' }).click();
  // One poll: the page clock moves one interval, then the newest entry is drawn.
  const poll = async () => {
    const n = await page.evaluate(() => window.__polls);
    await page.clock.runFor(POLL_MS);
    await page.waitForFunction((k) => window.__polls > k, n);
    await page.waitForFunction(() => document.querySelector('main tbody')?.textContent.includes(window.__newest));
  };
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  for (let i = 0; i < FULL; i++) await poll();
  const full = await rowsShown();
  const readings = [{ minute: 0, ...(await heapAfterGc(page, cdp)) }];
  const perMinute = 60_000 / POLL_MS;
  const t0 = Date.now();
  for (let m = 1; m <= minutes; m++) {
    for (let i = 0; i < perMinute; i++) await poll();
    readings.push({ minute: m, ...(await heapAfterGc(page, cdp)) });
  }
  const polls = minutes * perMinute;
  const perPoll = (Date.now() - t0) / polls;
  const kept = await rowsShown();
  console.log(`log viewer follow: ${LINES} lines + ${PER_POLL} entries a poll every ${POLL_MS / 1000} s; rows held ${full} when full, ${kept} after ${minutes} min (${polls} polls, ${perPoll.toFixed(0)} ms each to draw, with the readings)`);
  for (const line of trendLines(readings)) console.log(line);
  await context.close();
} finally {
  await stop();
}
