#!/usr/bin/env node
// Browser benchmark of the process table on the page test build in Debian's
// chromium with the bridge mock: 2,000 rows refreshed every 3 s, the time
// the page's work on a reply until it is rendered and laid out, with
// identical and with changed data, beside a bare filter and sort of the same rows in the same page.
// Usage: node bench/process-table.mjs   (figures only; nothing is asserted)
import { baseConfig, envelope, installMock } from '../scripts/e2e-harness.mjs';
import { median, start, timePolls, timeReplies } from './lib.mjs';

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

const { base, browser, stop } = await start();
try {

  {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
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

    const { same, sameWrites, changed, drawn: drawnRows, sameWalls, changedWalls } = await timePolls(page, { query: 'processes.list', reply: (i) => envelope({ processes: processes(i), zombies: 0, note: 'Bench.' }), rounds: ROUNDS, timeout: 10_000 });
    const bare = await page.evaluate(
      ({ rows, rounds }) => {
        const times = [];
        for (let i = 0; i < rounds; i++) {
          const list = rows.map((r) => ({ ...r, cpu: (r.cpu + i * 3.7) % 100 }));
          const t0 = performance.now();
          const kept = list.filter((p) => !p.kernel_thread);
          kept.sort((a, b) => b.cpu - a.cpu);
          times.push(performance.now() - t0);
        }
        return times;
      },
      { rows: processes(0), rounds: ROUNDS },
    );
    const fig = (xs) => `${median(xs).toFixed(2)} ms (min ${Math.min(...xs).toFixed(2)})`;
    const ratios = (xs, ys) => `${(median(xs) / Math.max(median(ys), 0.01)).toFixed(2)}× (min ${(Math.min(...xs) / Math.max(Math.min(...ys), 0.01)).toFixed(2)}×)`;
    console.log(`process table, ${ROWS} rows, ${ROUNDS} refreshes each (median ms of the page's work on a reply, until rendered and laid out, min in brackets; wall time from the reply to the end beside it):`);
    console.log(`  identical data: ${fig(same)} (wall ${median(sameWalls).toFixed(2)} ms; ${sameWrites} row changes written to the page)`);
    console.log(`  changed data:   ${fig(changed)} (wall ${median(changedWalls).toFixed(2)} ms)`);
    console.log(`  bare filter and sort of the same rows: ${fig(bare)}`);
    console.log(`  identical / bare: ${ratios(same, bare)}; changed / bare: ${ratios(changed, bare)} (goal 1.5×)`);
    console.log(`  rows drawn of the ${ROWS * 0.9} listed: ${drawnRows}`);
    await context.close();
  }

} finally {
  await stop();
}
