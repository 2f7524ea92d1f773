#!/usr/bin/env node
// Benchmark (not a test): the Logs page's viewer holding 5,000 journal lines plus the 2,000 newest followed entries, in chromium on the page test build with a fake journal; the heap after collection once the follow buffer is full and again after ten minutes of follow on the page clock, 200 new entries every poll (goal: flat). Usage: node bench/log-follow-heap.mjs [minutes]
import { envelope, fixture } from '../scripts/e2e-harness.mjs';
import { heapAfterGc, mb, openPage, start } from './lib.mjs';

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
  const before = await heapAfterGc(page, cdp);
  const polls = (minutes * 60_000) / POLL_MS;
  // The heap each fifth of the run: a leak climbs step by step, noise does not.
  const steps = [before.bytes];
  const t0 = Date.now();
  for (let i = 1; i <= polls; i++) {
    await poll();
    if (i % (polls / 5) === 0 && i < polls) steps.push((await heapAfterGc(page, cdp)).bytes);
  }
  const perPoll = (Date.now() - t0) / polls;
  const after = await heapAfterGc(page, cdp);
  steps.push(after.bytes);
  const kept = await rowsShown();
  const growth = after.bytes - before.bytes;
  console.log(`log viewer follow: ${LINES} lines + ${PER_POLL} entries a poll every ${POLL_MS / 1000} s; rows held ${full} when full, ${kept} after ${minutes} min (${polls} polls, ${perPoll.toFixed(0)} ms each to draw)`);
  console.log(`  heap after GC, follow buffer full: ${mb(before.bytes)}, ${before.nodes} DOM nodes, ${before.listeners} listeners`);
  console.log(`  heap after GC, ${minutes} min later:      ${mb(after.bytes)}, ${after.nodes} DOM nodes, ${after.listeners} listeners`);
  console.log(`  heap each ${minutes / 5} min: ${steps.map(mb).join(', ')}`);
  console.log(`  growth: ${(growth / 1024).toFixed(0)} KiB (${((100 * growth) / before.bytes).toFixed(1)} %; goal: flat)`);
  await context.close();
} finally {
  await stop();
}
