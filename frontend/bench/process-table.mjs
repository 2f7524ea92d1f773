#!/usr/bin/env node
// Browser benchmark of the process table on the page test build in Debian's
// chromium with the bridge mock: 2,000 rows refreshed every 3 s, the time
// the page's work on a reply until it is rendered and laid out, with
// identical and with changed data, beside a bare filter and sort of the same rows in the same page.
// Beside each wall-clock figure, the renderer's main-thread CPU time of the
// same work from a trace: on a shared, loaded machine the first is mostly the
// wait for a CPU share. Given several page test builds (folders), each runs
// in turn, BENCH_REPEATS times (3 by default then), so a change is paired
// with what it replaces in one run.
// Usage: node bench/process-table.mjs [site ...]   (figures only; nothing is asserted)
import { resolve } from 'node:path';
import { baseConfig, envelope, installMock } from '../scripts/e2e-harness.mjs';
import { median, start, timeBare, timePolls, timeReplies, withCpu } from './lib.mjs';

const ROWS = 2000;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 10);

function processes(seed) {
  const users = ['root', 'ana', 'bob', 'daemon'];
  return Array.from({ length: ROWS }, (_v, i) => ({
    pid: i + 1,
    ppid: 1,
    name: `proc-${i}`,
    user: users[i % users.length],
    uid: i % 4,
    cpu: ((i * 7919 + seed * 104729) % 1000) / 10,
    mem: ((i * 31 + seed) % 500) * 1024 * 1024,
    read_bps: (i * 13 + seed) % 4096,
    write_bps: (i * 17 + seed) % 4096,
    state: 'S',
    zombie: false,
    nice: 0,
    unit: `session-${i % 9}.scope`,
    kernel_thread: i % 10 === 0,
    cmd: `/usr/bin/proc-${i} --flag`,
  }));
}

const sites = process.argv.slice(2);
const REPEATS = Number(process.env.BENCH_REPEATS ?? (sites.length > 1 ? 3 : 1));

/** One page session on a served build: the polls timed, then the bare peer. */
async function session(browser, base) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    const page = await context.newPage();
    const config = baseConfig({
      queries: {
        'processes.list': envelope({ processes: processes(0), zombies: 0, note: 'Bench.' }),
        'system.overview': envelope({ hostname: 'bench', user: 'ana' }),
        'services.list': envelope([]),
      },
    });
    await page.addInitScript((id) => localStorage.setItem('zorq.page', id), 'services');
    await page.addInitScript(installMock, config);
    await page.addInitScript(timeReplies, 'processes.list');
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.getByRole('tab', { name: 'Processes', exact: true }).click();
    await page.locator('[data-total-rows]').first().waitFor();
    await page.getByRole('combobox', { name: 'Owner filter' }).click();
    await page.getByRole('option', { name: 'All users' }).click();
    const polls = await timePolls(page, { query: 'processes.list', reply: (i) => envelope({ processes: processes(i), zombies: 0, note: 'Bench.' }), rounds: ROUNDS, timeout: 10_000, browser });
    const [bare, bareCpu] = await withCpu(browser, page, () =>
      timeBare(page, {
        rounds: ROUNDS,
        arg: processes(0),
        prepare: (rows, i) => rows.map((r) => ({ ...r, cpu: (r.cpu + i * 3.7) % 100 })),
        work: (list) => {
          const kept = list.filter((p) => !p.kernel_thread);
          kept.sort((a, b) => b.cpu - a.cpu);
        },
      }),
    );
    return { ...polls, bare, bareCpu };
  } finally {
    await context.close();
  }
}

const fig = (xs) => `${median(xs).toFixed(2)} ms (min ${Math.min(...xs).toFixed(2)})`;
const ratios = (xs, ys) => `${(median(xs) / Math.max(median(ys), 0.01)).toFixed(2)}× (min ${(Math.min(...xs) / Math.max(Math.min(...ys), 0.01)).toFixed(2)}×)`;
const servers = [];
const KEYS = ['same', 'changed', 'sameWalls', 'changedWalls', 'sameCpu', 'changedCpu', 'bare', 'bareCpu'];
const figures = (sites.length ? sites : ['this tree']).map(() => ({ ...Object.fromEntries(KEYS.map((k) => [k, []])), sameWrites: 0, drawn: 0, changedParts: [] }));
try {
  for (let r = 0; r < REPEATS; r++) {
    for (let s = 0; s < figures.length; s++) {
      if (sites.length) process.env.ZORQ_BENCH_SITE = resolve(sites[s]);
      servers[s] ??= await start();
      const got = await session(servers[s].browser, servers[s].base);
      for (const k of KEYS) figures[s][k].push(...got[k].map((v) => (typeof v === 'number' ? v : v.cpu)));
      for (const w of got.changedCpu) figures[s].changedParts.push(w);
      figures[s].sameWrites += got.sameWrites;
      figures[s].drawn = got.drawn;
    }
  }
  console.log(`process table, ${ROWS} rows, ${ROUNDS} refreshes × ${REPEATS} (median ms, min in brackets): the page's work on a reply until rendered and laid out, and the main-thread CPU of it; the wall time from the reply to the end; a bare filter and sort of the same rows`);
  for (let s = 0; s < figures.length; s++) {
    const f = figures[s];
    console.log(` ${sites.length ? sites[s] : 'this tree'}:`);
    console.log(`  identical data: work ${fig(f.same)}, CPU ${fig(f.sameCpu)} (wall ${median(f.sameWalls).toFixed(2)} ms; ${f.sameWrites} row changes written to the page)`);
    console.log(`  changed data:   work ${fig(f.changed)}, CPU ${fig(f.changedCpu)}, of it style ${median(f.changedParts.map((w) => w.style)).toFixed(2)} and layout ${median(f.changedParts.map((w) => w.layout)).toFixed(2)} (wall ${median(f.changedWalls).toFixed(2)} ms)`);
    console.log(`  bare filter and sort: ${fig(f.bare)}, CPU ${fig(f.bareCpu)}`);
    console.log(`  changed / bare: work ${ratios(f.changed, f.bare)}, CPU ${ratios(f.changedCpu, f.bareCpu)}; identical / bare: CPU ${ratios(f.sameCpu, f.bareCpu)} (goal 1.5×)`);
    console.log(`  rows drawn of the ${ROWS * 0.9} listed: ${f.drawn}`);
  }
} finally {
  for (const s of servers) await s.stop();
}
