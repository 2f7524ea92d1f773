#!/usr/bin/env node
// Browser benchmark of three long tables on the page test build in Debian's
// chromium with the bridge mock, each beside a bare filter and sort of the
// same rows in plain JS (APT and Files: in a fresh page of the same build, so
// that its first sort meets the rows as cold as the table's first does):
// - Network → Connections & ports with 5,000 sockets refreshed every 10 s,
//   sorted by process: the page's work on a reply until rendered and laid
//   out, identical and changed data, beside a bare filter and the same sort;
// - Software → APT packages with 4,000 packages: a keystroke of the filter and
//   a sort change, from the event until the table is committed and laid out;
// - Files → Browser on a folder of 20,000 entries: a sort change, the same way.
// Beside each wall-clock figure, the renderer's main-thread CPU time of the
// same work from a trace (the wall time on a loaded machine is mostly the
// wait for a CPU share). Given several page test builds (folders), each runs
// in turn, BENCH_REPEATS times (3 by default then): a change paired with
// what it replaces in one run.
// Usage: node bench/table-pages.mjs [site ...]   (figures only; nothing is asserted)
//        BENCH_ONLY=connections|apt|files BENCH_ROUNDS=n for one of them
import { resolve } from 'node:path';
import { baseConfig, envelope, installMock } from '../scripts/e2e-harness.mjs';
import { folderEntries, median, start, timeBare, timePolls, timeReplies, withCpu } from './lib.mjs';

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
 * keeps per list. Each event starts a task of its own and is marked as a
 * window for windowCpu; `events` names them in order.
 */
async function timeTable({ rounds, typed, headers }) {
  // The frame of the last event drawn, then a task of its own for the next.
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const begin = () => {
    performance.mark('zorq-window-start');
    return performance.now();
  };
  // A discrete event's render is done by the end of the microtasks it queued.
  const settled = async (t0) => {
    await Promise.resolve();
    void document.body.offsetHeight;
    const ms = performance.now() - t0;
    performance.mark('zorq-window-end');
    return ms;
  };
  const input = document.querySelector('input[aria-label="Filter rows"]');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const header = (label) => [...document.querySelectorAll('th button')].find((b) => b.textContent.trim().toLowerCase() === label);
  const firstRow = () => document.querySelector('[data-total-rows] tbody tr:not([data-spacer])')?.textContent;
  const count = () => document.querySelector('[data-total-rows]').getAttribute('data-total-rows');
  const total = count();
  let unchanged = 0;
  const events = [];
  const keys = [];
  const firstSorts = [];
  const sorts = [];
  const byColumn = Object.fromEntries(headers.map((h) => [h, { first: [], later: [] }]));
  const type = async (value) => {
    events.push(value === '' ? 'clear' : 'key');
    const t0 = begin();
    setValue.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const ms = await settled(t0);
    // The last letter typed leaves a few of the rows.
    if (value === typed.at(-1) && count() === total) unchanged++;
    await frame();
    return ms;
  };
  await frame();
  for (let r = 0; r < rounds; r++) {
    for (const v of typed) keys.push(await type(v));
    if (typed.length) await type('');
    for (const label of headers) {
      const before = firstRow();
      events.push(`${r === 0 ? 'first' : 'later'} ${label}`);
      const t0 = begin();
      header(label).click();
      const ms = await settled(t0);
      (r === 0 ? firstSorts : sorts).push(ms);
      (r === 0 ? byColumn[label].first : byColumn[label].later).push(ms);
      if (firstRow() === before) unchanged++;
      await frame();
    }
  }
  return { keys, firstSorts, sorts, byColumn, unchanged, events };
}

// Median, and in brackets the least of the rounds: on a busy machine the
// least is the closer figure of the work itself, for both sides.
const fig = (xs) => `${median(xs).toFixed(2)} ms (min ${Math.min(...xs).toFixed(2)})`;
const ratios = (xs, ys) => `${ratio(median(xs), median(ys))} (min ${ratio(Math.min(...xs), Math.min(...ys))})`;

/** The page's figures (wall and CPU) sorted by event: keystrokes, first and later sorts, per column. */
function byEvent(walls, cpu, headers) {
  const out = { keys: [], firstSorts: [], sorts: [], byColumn: Object.fromEntries(headers.map((h) => [h, { first: [], later: [] }])) };
  const cpuOut = structuredClone(out);
  walls.events.forEach((e, i) => {
    const c = cpu[i]?.cpu ?? NaN;
    if (e === 'key') cpuOut.keys.push(c);
    else if (e !== 'clear') {
      const [when, label] = e.split(' ');
      (when === 'first' ? cpuOut.firstSorts : cpuOut.sorts).push(c);
      cpuOut.byColumn[label][when].push(c);
    }
  });
  for (const k of ['keys', 'firstSorts', 'sorts']) out[k] = walls[k];
  out.byColumn = walls.byColumn;
  return { wall: out, cpu: cpuOut, unchanged: walls.unchanged };
}

/** Arrays of `b` appended to those of `a`, member by member (numbers summed). */
function merge(a, b) {
  if (a === undefined) return structuredClone(b);
  if (Array.isArray(a)) return [...a, ...b];
  if (typeof a === 'number') return a + b;
  const out = {};
  for (const k of Object.keys(b)) out[k] = merge(a[k], b[k]);
  return out;
}

function report(title, figures, bare) {
  console.log(`${title} (median ms from the event until its render is committed and laid out, then the main-thread CPU of it; bare: the same rows in plain JS):`);
  for (const [what, page, peer] of [
    ['wall', figures.wall, bare.wall],
    ['CPU ', figures.cpu, bare.cpu],
  ]) {
    if (page.keys.length) console.log(`  ${what} filter keystroke: ${fig(page.keys)}; bare filter ${fig(peer.keys)}; ${ratios(page.keys, peer.keys)} (goal 1.5×)`);
    console.log(`  ${what} first sort by a column: ${fig(page.firstSorts)}; bare first sort ${fig(peer.firstSorts)}; ${ratios(page.firstSorts, peer.firstSorts)} (goal 1.5×)`);
    console.log(`  ${what} later sort changes:     ${fig(page.sorts)}; bare later sorts ${fig(peer.sorts)}; ${ratios(page.sorts, peer.sorts)}`);
    // The bare figures above mix a column of many distinct keys with one of a
    // few: per column, each beside the bare sort of that same column.
    for (const [label, { first, later }] of Object.entries(page.byColumn)) {
      const own = peer.byColumn[label];
      console.log(`  ${what} by ${label}: first sort ${fig(first)} beside bare ${fig(own.first)}: ${ratios(first, own.first)}; later ${fig(later)} beside bare ${fig(own.later)}: ${ratios(later, own.later)}`);
    }
  }
  if (figures.unchanged) console.log(`  (${figures.unchanged} events left the table as it was: check the bench)`);
}

/** Bare peers, each a timeBare of its own: walls and CPU per name. */
async function bareFigures(browser, page, cases) {
  const wall = {};
  const cpu = {};
  for (const [name, spec] of cases) {
    const [w, c] = await withCpu(browser, page, () => timeBare(page, spec));
    wall[name] = w;
    cpu[name] = c.map((x) => x.cpu);
  }
  return { wall, cpu };
}

async function connections(browser, base) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    const page = await context.newPage();
    const config = baseConfig({ queries: { 'network.connections': envelope(sockets(0)), 'network.interfaces': envelope([]), 'network.routes': envelope([]) } });
    await page.addInitScript((id) => localStorage.setItem('zorq.page', id), 'network');
    await page.addInitScript(installMock, config);
    await page.addInitScript(timeReplies, 'network.connections');
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.getByRole('tab', { name: 'Connections & ports', exact: true }).click();
    await page.locator('[data-total-rows="5000"]').waitFor();
    // Sorted by process, so that a refresh sorts the rows as the bare peer does
    // (the table as it opens keeps the reply's order and sorts nothing).
    await page.locator('th button', { hasText: 'Process' }).click();
    await page.locator('th[aria-sort="descending"]').waitFor();
    const polls = await timePolls(page, { query: 'network.connections', reply: (i) => envelope(sockets(i)), rounds: ROUNDS, timeout: 30_000, browser });
    const bare = await bareFigures(browser, page, [
      [
        'sort',
        {
          rounds: ROUNDS * 2,
          prepare: () => window.__mock.config.queries['network.connections'].data.map((r) => ({ ...r })),
          work: (rows) => {
            const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
            rows.filter((r) => r.proto.startsWith('tcp') || r.proto.startsWith('udp')).sort((a, b) => collator.compare(b.process, a.process));
          },
        },
      ],
    ]);
    return {
      same: polls.same,
      changed: polls.changed,
      sameCpu: polls.sameCpu.map((w) => w.cpu),
      changedCpu: polls.changedCpu.map((w) => w.cpu),
      sameWalls: polls.sameWalls,
      changedWalls: polls.changedWalls,
      sameWrites: polls.sameWrites,
      bare: bare.wall.sort,
      bareCpu: bare.cpu.sort,
    };
  } finally {
    await context.close();
  }
}

// The bare filter of the APT rows: every column's text, as the table searches.
const aptFilter = ({ rows, v }) => {
  const text = (p) => [p.name, p.version, String(p.size), p.section, p.maintainer, p.manual ? 'yes' : 'dependency', String(p.installed), p.summary];
  rows.filter((p) => text(p).some((t) => t.toLowerCase().includes(v)));
};
const TYPED = ['l', 'li', 'lib', 'libp', 'libpk'];

/**
 * A fresh context on `id` after `ready`; the page's figures and the bare
 * ones come from two of them, so the bare's first round meets the collator
 * and the rows as cold as the page's first sort does.
 */
async function opened(browser, base, id, queries, ready) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript((pageId) => localStorage.setItem('zorq.page', pageId), id);
  await page.addInitScript(installMock, baseConfig({ queries }));
  await page.goto(base, { waitUntil: 'networkidle' });
  await ready(page);
  return { context, page };
}

async function apt(browser, base) {
  const queries = { 'software.apt': envelope(packages), 'software.apps': envelope([]) };
  const ready = async (page) => {
    await page.getByRole('tab', { name: 'APT packages', exact: true }).click();
    await page.locator('[data-total-rows="4000"]').waitFor();
  };
  const headers = ['package', 'section'];
  let { context, page } = await opened(browser, base, 'software', queries, ready);
  let walls;
  let cpu;
  try {
    [walls, cpu] = await withCpu(browser, page, () => page.evaluate(timeTable, { rounds: ROUNDS, typed: TYPED, headers }));
  } finally {
    await context.close();
  }
  ({ context, page } = await opened(browser, base, 'software', queries, ready));
  try {
    const sortBy = (key) => ({
      rounds: ROUNDS,
      arg: key,
      prepare: (k) => ({ rows: [...window.__mock.config.queries['software.apt'].data], key: k }),
      work: ({ rows: list, key: k }) => {
        const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
        list.sort((a, b) => collator.compare(String(a[k]), String(b[k])));
      },
    });
    const bare = await bareFigures(browser, page, [
      ...TYPED.map((v) => [v, { rounds: ROUNDS, arg: v, prepare: (needle) => ({ rows: window.__mock.config.queries['software.apt'].data, v: needle }), work: aptFilter }]),
      ['package', sortBy('name')],
      ['section', sortBy('section')],
    ]);
    return { page: byEvent(walls, cpu, headers), bare: bareByEvent(bare, TYPED, headers) };
  } finally {
    await context.close();
  }
}

/** The bare figures in the page's shape: keystrokes, sorts of all columns, per column. */
function bareByEvent(bare, typed, headers) {
  // The first round of each sort met the rows cold, as the page's first sort does.
  const shape = (f) => ({
    keys: typed.flatMap((v) => f[v]),
    firstSorts: headers.map((h) => f[h][0]),
    sorts: headers.flatMap((h) => f[h].slice(1)),
    byColumn: Object.fromEntries(headers.map((h) => [h, { first: f[h].slice(0, 1), later: f[h].slice(1) }])),
  });
  return { wall: shape(bare.wall), cpu: shape(bare.cpu) };
}

async function files(browser, base) {
  const queries = {
    'files.list': envelope({ path: '/home/ana/big', entries, parent: '/home/ana', free: 1 << 30, total: 1 << 31, protected: false }),
    'storage.devices': envelope({ disks: [], loop_devices: 0 }),
  };
  const ready = (page) => page.locator('[data-total-rows="20000"]').waitFor();
  const headers = ['size', 'name'];
  let { context, page } = await opened(browser, base, 'files', queries, ready);
  let walls;
  let cpu;
  try {
    [walls, cpu] = await withCpu(browser, page, () => page.evaluate(timeTable, { rounds: ROUNDS, typed: [], headers }));
  } finally {
    await context.close();
  }
  ({ context, page } = await opened(browser, base, 'files', queries, ready));
  try {
    const list = () => [...window.__mock.config.queries['files.list'].data.entries];
    const bare = await bareFigures(browser, page, [
      ['size', { rounds: ROUNDS, prepare: list, work: (rows) => rows.sort((a, b) => b.size - a.size) }],
      [
        'name',
        {
          rounds: ROUNDS,
          prepare: list,
          work: (rows) => {
            const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
            rows.sort((a, b) => collator.compare(b.name, a.name));
          },
        },
      ],
    ]);
    return { page: byEvent(walls, cpu, headers), bare: bareByEvent(bare, [], headers) };
  } finally {
    await context.close();
  }
}

const sites = process.argv.slice(2);
const REPEATS = Number(process.env.BENCH_REPEATS ?? (sites.length > 1 ? 3 : 1));
const servers = [];
const runs = [
  ['connections', connections],
  ['apt', apt],
  ['files', files],
].filter(([name]) => !only || only === name);
const results = (sites.length ? sites : ['this tree']).map(() => ({}));
try {
  for (let r = 0; r < REPEATS; r++) {
    for (let s = 0; s < results.length; s++) {
      if (sites.length) process.env.ZORQ_BENCH_SITE = resolve(sites[s]);
      servers[s] ??= await start();
      for (const [name, run] of runs) results[s][name] = merge(results[s][name], await run(servers[s].browser, servers[s].base));
    }
  }
  for (let s = 0; s < results.length; s++) {
    console.log(`== ${sites.length ? sites[s] : 'this tree'} (${REPEATS} session(s) of ${ROUNDS} rounds)`);
    const c = results[s].connections;
    if (c) {
      console.log(`connections & ports, 5000 sockets (median ms of the page's work on a reply, until rendered and laid out, then its main-thread CPU, min in brackets; wall time from the reply to the end beside it):`);
      console.log(`  identical data: ${fig(c.same)}, CPU ${fig(c.sameCpu)} (wall ${median(c.sameWalls).toFixed(2)} ms; ${c.sameWrites} row changes written to the page)`);
      console.log(`  changed data:   ${fig(c.changed)}, CPU ${fig(c.changedCpu)} (wall ${median(c.changedWalls).toFixed(2)} ms)`);
      console.log(`  bare filter and sort of the same rows: ${fig(c.bare)}, CPU ${fig(c.bareCpu)}`);
      console.log(`  identical / bare ${ratios(c.same, c.bare)}, CPU ${ratios(c.sameCpu, c.bareCpu)}; changed / bare ${ratios(c.changed, c.bare)}, CPU ${ratios(c.changedCpu, c.bareCpu)} (goal 1.5×)`);
    }
    if (results[s].apt) report('APT packages, 4000 rows', { ...results[s].apt.page }, results[s].apt.bare);
    if (results[s].files) report(`files browser, ${entries.length} entries`, { ...results[s].files.page }, results[s].files.bare);
  }
} finally {
  for (const s of servers) await s.stop();
}
