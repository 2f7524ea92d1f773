#!/usr/bin/env node
// Browser benchmark of two long tables on the page test build in Debian's
// chromium with the bridge mock, each beside a bare filter and sort of the
// same rows in plain JS in the same page:
// - Network → Connections & ports with 5,000 sockets refreshed every 10 s:
//   the time from a reply until its render is done, identical and changed data;
// - Software → APT packages with 4,000 packages: a keystroke of the filter and
//   a sort change, from the event until the table is committed.
// Usage: node bench/table-pages.mjs   (figures only; nothing is asserted)
//        BENCH_ONLY=connections|apt BENCH_ROUNDS=n for one of the two
import { baseConfig, envelope, installMock } from '../scripts/e2e-harness.mjs';
import { start, timePolls } from './lib.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
// BENCH_ONLY=connections or BENCH_ONLY=apt runs one of the two.
const only = process.env.BENCH_ONLY;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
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

// Times every reply of one query from its hand-over to the task after the
// render it causes (the cache hands the reply on in a timeout of its own).
function timeReplies(name) {
  window.__refreshes = [];
  const ipc = window.__ZORQ__;
  const invoke = ipc.invoke;
  ipc.invoke = (cmd, args) => {
    const p = invoke(cmd, args);
    if (cmd !== 'query' || args.name !== name) return p;
    return p.then((reply) => {
      const t0 = performance.now();
      setTimeout(() =>
        setTimeout(() => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => window.__refreshes.push(performance.now() - t0);
          ch.port2.postMessage(0);
        }, 0),
      );
      return reply;
    });
  };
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
    const { same, sameWrites, changed, drawn } = await timePolls(page, { query: 'network.connections', reply: (i) => envelope(sockets(i)), rounds: ROUNDS, timeout: 30_000 });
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
    const [s, c, b] = [median(same), median(changed), median(bare)];
    console.log(`connections & ports, 5000 sockets, ${ROUNDS} refreshes each (median ms from the reply until its render is done):`);
    console.log(`  identical data: ${s.toFixed(2)} ms (${sameWrites} row changes written to the page)`);
    console.log(`  changed data:   ${c.toFixed(2)} ms`);
    console.log(`  bare filter and sort of the same rows: ${b.toFixed(2)} ms`);
    console.log(`  identical / bare ${ratio(s, b)}; changed / bare ${ratio(c, b)} (goal 1.5×); rows drawn ${drawn}`);
    await context.close();
  }

  // APT packages.
  if (!only || only === 'apt') {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const config = baseConfig({ queries: { 'software.apt': envelope(packages), 'software.apps': envelope([]) } });
    await page.addInitScript((id) => localStorage.setItem('zorq.page', id), 'software');
    await page.addInitScript(installMock, config);
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.getByRole('tab', { name: 'APT packages', exact: true }).click();
    await page.locator('[data-total-rows="4000"]').waitFor();
    const figures = await page.evaluate(async (rounds) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      // The render a discrete event schedules is committed before the next task.
      const nextTask = () =>
        new Promise((r) => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => r();
          ch.port2.postMessage(0);
        });
      const table = () => document.querySelector('[data-total-rows]');
      const input = document.querySelector('input[aria-label="Filter rows"]');
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const type = async (value) => {
        const t0 = performance.now();
        setValue.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await nextTask();
        const ms = performance.now() - t0;
        if (table().querySelector('input[aria-label="Filter rows"]').value !== value) unchanged++;
        return { ms };
      };
      const header = (label) => [...document.querySelectorAll('th button')].find((b) => b.textContent.trim().toLowerCase() === label);
      const firstRow = () => document.querySelector('[data-total-rows] tbody tr:not([data-spacer])')?.textContent;
      let unchanged = 0;
      const keys = [];
      const sorts = [];
      for (let r = 0; r < rounds; r++) {
        for (const v of ['l', 'li', 'lib', 'libp', 'libpk']) {
          keys.push((await type(v)).ms);
          await frame();
        }
        await type('');
        await frame();
        for (const label of ['package', 'section']) {
          const before = firstRow();
          const t0 = performance.now();
          header(label).click();
          await nextTask();
          sorts.push(performance.now() - t0);
          if (firstRow() === before) unchanged++;
          await frame();
        }
      }
      const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
      const rows = window.__mock.config.queries['software.apt'].data;
      const text = (p) => [p.name, p.version, String(p.size), p.section, p.maintainer, p.manual ? 'yes' : 'dependency', String(p.installed), p.summary];
      const bareKeys = [];
      const bareSorts = [];
      for (let r = 0; r < rounds; r++) {
        for (const v of ['l', 'li', 'lib', 'libp', 'libpk']) {
          const t0 = performance.now();
          rows.filter((p) => text(p).some((t) => t.toLowerCase().includes(v)));
          bareKeys.push(performance.now() - t0);
        }
        for (const key of ['name', 'section']) {
          const copy = [...rows];
          const t0 = performance.now();
          copy.sort((a, b) => collator.compare(String(a[key]), String(b[key])));
          bareSorts.push(performance.now() - t0);
        }
      }
      return { keys, sorts, bareKeys, bareSorts, unchanged };
    }, ROUNDS);
    const [k, s, bk, bs] = [median(figures.keys), median(figures.sorts), median(figures.bareKeys), median(figures.bareSorts)];
    console.log(`APT packages, 4000 rows, ${ROUNDS} rounds (median ms from the event until the table is committed):`);
    console.log(`  filter keystroke: ${k.toFixed(2)} ms; bare filter ${bk.toFixed(2)} ms; ${ratio(k, bk)} (goal 1.5×)`);
    console.log(`  sort change:      ${s.toFixed(2)} ms; bare sort ${bs.toFixed(2)} ms; ${ratio(s, bs)} (goal 1.5×)`);
    if (figures.unchanged) console.log(`  (${figures.unchanged} events left the table as it was: check the bench)`);
    await context.close();
  }
} finally {
  await stop();
}
