#!/usr/bin/env node
// Browser benchmark of three long tables on the page test build in Debian's
// chromium with the bridge mock, each beside a bare filter and sort of the
// same rows in plain JS in the same page:
// - Network → Connections & ports with 5,000 sockets refreshed every 10 s:
//   the page's work on a reply until rendered and laid out, identical and changed data;
// - Software → APT packages with 4,000 packages: a keystroke of the filter and
//   a sort change, from the event until the table is committed and laid out;
// - Files → Browser on a folder of 20,000 entries: a sort change, the same way.
// Usage: node bench/table-pages.mjs   (figures only; nothing is asserted)
//        BENCH_ONLY=connections|apt|files BENCH_ROUNDS=n for one of them
import { baseConfig, envelope, installMock } from '../scripts/e2e-harness.mjs';
import { folderEntries, median, start, timePolls, timeReplies } from './lib.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const only = process.env.BENCH_ONLY;
const ratio = (a, b) => `${(a / Math.max(b, 0.01)).toFixed(2)}×`;

function sockets(shift) {
  return Array.from({ length: 5000 }, (_, i) => {
    const tcp = i % 3 !== 0;
    return {
      proto: tcp ? (i % 2 ? 'tcp' : 'tcp6') : 'udp',
      local_addr: `10.0.${(i >> 8) & 255}.${i & 255}`,
      local_port: 1024 + ((i * 7 + shift) % 60000),
      remote_addr: i % 5 === 0 ? '0.0.0.0' : `192.0.2.${i % 250}`,
      remote_port: i % 5 === 0 ? 0 : 443,
      state: tcp ? (i % 5 === 0 ? 'LISTEN' : 'ESTABLISHED') : 'UNCONN',
      uid: 1000,
      pid: 100 + (i % 400),
      process: `proc-${i % 400}`,
    };
  });
}

const SECTIONS = ['libs', 'utils', 'admin', 'devel', 'python', 'x11', 'gnome', 'net'];
const packages = Array.from({ length: 4000 }, (_, i) => ({
  name: `${['lib', 'python3-', 'gir1.2-', 'fonts-', ''][i % 5]}pkg${(i * 7919) % 100000}-${i}`,
  version: `${i % 9}.${i % 17}.${i % 5}-${i % 3}ubuntu${i % 4}`,
  size: (i * 104729) % 50_000_000,
  section: SECTIONS[i % SECTIONS.length],
  maintainer: 'Ubuntu Developers <ubuntu-devel-discuss@lists.ubuntu.com>',
  manual: i % 7 === 0,
  installed: 1_700_000_000 + i * 600,
  summary: `shared library for feature ${i % 311} of the ${SECTIONS[i % SECTIONS.length]} stack`,
}));

const N = 20_000;
const entries = folderEntries(N);

/**
 * Runs in the page: per round, each of `typed` into the table's filter, the
 * filter cleared, then a click on each of `headers`. Each event is timed from
 * its dispatch until its render is committed and the page's style and layout
 * are brought up to date (forced at once, so no frame wait is counted); the
 * first sort by each column apart from the later ones, whose order the table
 * keeps per list.
 */
async function timeTable({ rounds, typed, headers }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  // A discrete event's render is done by the end of the microtasks it queued.
  const settled = async (t0) => {
    await Promise.resolve();
    void document.body.offsetHeight;
    return performance.now() - t0;
  };
  const input = document.querySelector('input[aria-label="Filter rows"]');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const header = (label) => [...document.querySelectorAll('th button')].find((b) => b.textContent.trim().toLowerCase() === label);
  const firstRow = () => document.querySelector('[data-total-rows] tbody tr:not([data-spacer])')?.textContent;
  const count = () => document.querySelector('[data-total-rows]').getAttribute('data-total-rows');
  const total = count();
  let unchanged = 0;
  const keys = [];
  const firstSorts = [];
  const sorts = [];
  const byColumn = Object.fromEntries(headers.map((h) => [h, { first: [], later: [] }]));
  const type = async (value) => {
    const t0 = performance.now();
    setValue.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const ms = await settled(t0);
    // The last letter typed leaves a few of the rows.
    if (value === typed.at(-1) && count() === total) unchanged++;
    await frame();
    return ms;
  };
  for (let r = 0; r < rounds; r++) {
    for (const v of typed) keys.push(await type(v));
    if (typed.length) await type('');
    for (const label of headers) {
      const before = firstRow();
      const t0 = performance.now();
      header(label).click();
      const ms = await settled(t0);
      (r === 0 ? firstSorts : sorts).push(ms);
      (r === 0 ? byColumn[label].first : byColumn[label].later).push(ms);
      if (firstRow() === before) unchanged++;
      await frame();
    }
  }
  return { keys, firstSorts, sorts, byColumn, unchanged };
}

// Median, and in brackets the least of the rounds: on a busy machine the
// least is the closer figure of the work itself, for both sides.
const fig = (xs) => `${median(xs).toFixed(2)} ms (min ${Math.min(...xs).toFixed(2)})`;
const ratios = (xs, ys) => `${ratio(median(xs), median(ys))} (min ${ratio(Math.min(...xs), Math.min(...ys))})`;

function report(title, figures, bare) {
  console.log(`${title} (median ms from the event until its render is committed and laid out; bare: the same rows in plain JS):`);
  if (figures.keys.length) console.log(`  filter keystroke: ${fig(figures.keys)}; bare filter ${fig(bare.keys)}; ${ratios(figures.keys, bare.keys)} (goal 1.5×)`);
  console.log(`  first sort by a column: ${fig(figures.firstSorts)}; bare sort ${fig(bare.sorts)}; ${ratios(figures.firstSorts, bare.sorts)} (goal 1.5×)`);
  console.log(`  later sort changes:     ${fig(figures.sorts)}; ${ratios(figures.sorts, bare.sorts)}`);
  // The bare figures above mix a column of many distinct keys with one of a
  // few: per column, each beside the bare sort of that same column.
  for (const [label, { first, later }] of Object.entries(figures.byColumn)) {
    const own = bare.byColumn[label];
    console.log(`  by ${label}: first sort ${fig(first)}, later ${fig(later)}; bare sort ${fig(own)}; first ${ratio(median(first), median(own))}, later ${ratios(later, own)}`);
  }
  if (figures.unchanged) console.log(`  (${figures.unchanged} events left the table as it was: check the bench)`);
}

const { base, browser, stop } = await start();
try {

  // Connections & ports.
  if (!only || only === 'connections') {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const config = baseConfig({ queries: { 'network.connections': envelope(sockets(0)), 'network.interfaces': envelope([]), 'network.routes': envelope([]) } });
    await page.addInitScript((id) => localStorage.setItem('zorq.page', id), 'network');
    await page.addInitScript(installMock, config);
    await page.addInitScript(timeReplies, 'network.connections');
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.getByRole('tab', { name: 'Connections & ports', exact: true }).click();
    await page.locator('[data-total-rows="5000"]').waitFor();
    const { same, sameWrites, changed, drawn, sameWalls, changedWalls } = await timePolls(page, { query: 'network.connections', reply: (i) => envelope(sockets(i)), rounds: ROUNDS, timeout: 30_000 });
    const bare = await page.evaluate((rounds) => {
      const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
      const reply = window.__mock.config.queries['network.connections'].data;
      const times = [];
      for (let i = 0; i < rounds; i++) {
        const rows = reply.map((r) => ({ ...r }));
        const t0 = performance.now();
        rows.filter((r) => r.proto.startsWith('tcp') || r.proto.startsWith('udp')).sort((a, b) => collator.compare(a.proto, b.proto));
        times.push(performance.now() - t0);
      }
      return times;
    }, ROUNDS * 2);
    console.log(`connections & ports, 5000 sockets, ${ROUNDS} refreshes each (median ms of the page's work on a reply, until rendered and laid out, min in brackets; wall time from the reply to the end beside it):`);
    console.log(`  identical data: ${fig(same)} (wall ${median(sameWalls).toFixed(2)} ms; ${sameWrites} row changes written to the page)`);
    console.log(`  changed data:   ${fig(changed)} (wall ${median(changedWalls).toFixed(2)} ms)`);
    console.log(`  bare filter and sort of the same rows: ${fig(bare)}`);
    console.log(`  identical / bare ${ratios(same, bare)}; changed / bare ${ratios(changed, bare)} (goal 1.5×); rows drawn ${drawn}`);
    await context.close();
  }

  // APT packages: keystrokes of the filter and sort changes.
  if (!only || only === 'apt') {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const config = baseConfig({ queries: { 'software.apt': envelope(packages), 'software.apps': envelope([]) } });
    await page.addInitScript((id) => localStorage.setItem('zorq.page', id), 'software');
    await page.addInitScript(installMock, config);
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.getByRole('tab', { name: 'APT packages', exact: true }).click();
    await page.locator('[data-total-rows="4000"]').waitFor();
    const figures = await page.evaluate(timeTable, { rounds: ROUNDS, typed: ['l', 'li', 'lib', 'libp', 'libpk'], headers: ['package', 'section'] });
    const bare = await page.evaluate((rounds) => {
      const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
      const rows = window.__mock.config.queries['software.apt'].data;
      const text = (p) => [p.name, p.version, String(p.size), p.section, p.maintainer, p.manual ? 'yes' : 'dependency', String(p.installed), p.summary];
      const keys = [];
      const sorts = [];
      const byColumn = { package: [], section: [] };
      for (let r = 0; r < rounds; r++) {
        for (const v of ['l', 'li', 'lib', 'libp', 'libpk']) {
          const t0 = performance.now();
          rows.filter((p) => text(p).some((t) => t.toLowerCase().includes(v)));
          keys.push(performance.now() - t0);
        }
        for (const [label, key] of [['package', 'name'], ['section', 'section']]) {
          const copy = [...rows];
          const t0 = performance.now();
          copy.sort((a, b) => collator.compare(String(a[key]), String(b[key])));
          sorts.push(performance.now() - t0);
          byColumn[label].push(sorts.at(-1));
        }
      }
      return { keys, sorts, byColumn };
    }, ROUNDS);
    report(`APT packages, 4000 rows, ${ROUNDS} rounds`, figures, bare);
    await context.close();
  }

  // Files → Browser on a folder of 20,000 entries: sort changes.
  if (!only || only === 'files') {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const config = baseConfig({
      queries: {
        'files.list': envelope({ path: '/home/ana/big', entries, parent: '/home/ana', free: 1 << 30, total: 1 << 31, protected: false }),
        'storage.devices': envelope({ disks: [], loop_devices: 0 }),
      },
    });
    await page.addInitScript((id) => localStorage.setItem('zorq.page', id), 'files');
    await page.addInitScript(installMock, config);
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.locator('[data-total-rows="20000"]').waitFor();
    const figures = await page.evaluate(timeTable, { rounds: ROUNDS, typed: [], headers: ['size', 'name'] });
    const bare = await page.evaluate((rounds) => {
      const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
      const rows = window.__mock.config.queries['files.list'].data.entries;
      const sorts = [];
      const byColumn = { size: [], name: [] };
      for (let r = 0; r < rounds; r++) {
        for (const [label, sort] of [['size', (a, b) => b.size - a.size], ['name', (a, b) => collator.compare(b.name, a.name)]]) {
          const copy = [...rows];
          const t0 = performance.now();
          copy.sort(sort);
          sorts.push(performance.now() - t0);
          byColumn[label].push(sorts.at(-1));
        }
      }
      return { keys: [], sorts, byColumn };
    }, ROUNDS);
    report(`files browser, ${entries.length} entries, ${ROUNDS} rounds`, figures, bare);
    await context.close();
  }
} finally {
  await stop();
}
