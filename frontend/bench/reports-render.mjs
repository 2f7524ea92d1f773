#!/usr/bin/env node
// Benchmark (not a test): the Reports page from the "reports.generate" reply to the painted report table, in chromium on the page test build, for the largest report this machine makes (software and licences, generated through the program in temporary folders) beside a small one in the same run (goal: within 200 ms). The page's chunk is loaded and the report type chosen before Generate is pressed, as a user does; the figure runs from the reply reaching the page to the painted frame holding the report's title and tables. Usage: node bench/reports-render.mjs [rounds] [LARGE.json]   (a whole reply envelope, as --query prints it; ZORQ_BIN names the program, default ../build/zerlap-orvan)
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { root } from '../scripts/e2e-harness.mjs';
import { openPage, paintedHelper, start, summary } from './lib.mjs';

const rounds = Number(process.argv[2] ?? 9);
const given = process.argv[3];
const SMALL = 'reports.generate@performance';
const catalogue = JSON.parse(readFileSync(join(root, 'tests/fixtures/reports.list.json'), 'utf8'));

// The machine's own largest report, made by the program the page asks.
function largestReport() {
  if (given) return { label: given, reply: JSON.parse(readFileSync(given, 'utf8')), bytes: readFileSync(given).length };
  const bin = resolve(process.env.ZORQ_BIN ?? join(root, '..', 'build', 'zerlap-orvan'));
  if (!existsSync(bin)) throw new Error(`${bin} is missing: build it (make build) or give a reply file`);
  const work = mkdtempSync(join(tmpdir(), 'zorq-bench-report-'));
  try {
    for (const d of ['home', 'cfg', 'data']) mkdirSync(join(work, d));
    const env = { ...process.env, HOME: join(work, 'home'), ZORQ_CONFIG_DIR: join(work, 'cfg'), ZORQ_DATA_DIR: join(work, 'data') };
    let best = null;
    for (const kind of ['software', 'licenses']) {
      const text = execFileSync(bin, ['--query', 'reports.generate', JSON.stringify({ kind, range: '7d', sections: [] })], { env, maxBuffer: 1 << 28 }).toString();
      if (!best || text.length > best.bytes) best = { label: `${kind} (this machine)`, reply: JSON.parse(text), bytes: text.length };
    }
    return best;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const isRecordList = (v) => Array.isArray(v) && v.length > 0 && v.every((e) => e !== null && typeof e === 'object' && !Array.isArray(e));
// Tables drawn at once: the record lists directly under the sections (deeper ones start folded).
const tablesOf = (reply) => Object.values(reply.data?.sections ?? {}).filter(isRecordList).length;

// Stamps the moment the page gets the report's reply.
function stampReply() {
  const inner = window.__ZORQ__.invoke;
  window.__ZORQ__.invoke = (cmd, args) => {
    const p = inner(cmd, args);
    if (cmd === 'query' && args.name === 'reports.generate') return p.then((v) => ((window.__replyAt = performance.now()), v));
    return p;
  };
}

const large = largestReport();
const small = { label: 'performance (small fixture)', reply: JSON.parse(readFileSync(join(root, 'tests/fixtures', `${SMALL}.json`), 'utf8')) };
small.bytes = JSON.stringify(small.reply).length;
const { base, browser, stop } = await start();
try {
  const times = new Map([large, small].map((c) => [c, []]));
  for (let r = 0; r < rounds; r++) {
    for (const c of [large, small]) {
      const { page, context } = await openPage(browser, base, { page: 'reports', queries: { 'reports.list': catalogue, 'reports.generate': c.reply }, scripts: [[stampReply], [paintedHelper]] });
      const name = catalogue.data.find((k) => k.kind === c.reply.data.kind)?.name;
      await page.getByRole('combobox', { name: 'Report type' }).click();
      await page.getByRole('option', { name, exact: true }).click();
      const drawn = page.evaluate(
        ([title, tables]) =>
          new Promise((resolve) => {
            const wait = () => (window.__replyAt === undefined ? setTimeout(wait, 1) : resolve());
            wait();
          }).then(() =>
            window.__whenPainted(() => document.querySelector('main')?.textContent.includes(title) && document.querySelectorAll('main [data-total-rows]').length >= tables, window.__replyAt),
          ),
        [c.reply.data.title, tablesOf(c.reply)],
      );
      await page.getByRole('button', { name: 'Generate' }).click();
      times.get(c).push(await drawn);
      await context.close();
    }
  }
  console.log('reports: generate reply to the painted report and its tables (goal: within 200 ms)');
  for (const [c, xs] of times) console.log(`  ${c.label}, ${(c.bytes / 1024).toFixed(0)} kB, ${tablesOf(c.reply)} table(s): ${summary(xs)}`);
  const [l, s] = [...times.values()];
  console.log(`  large / small: ${(summary(l).match(/[\d.]+/)[0] / summary(s).match(/[\d.]+/)[0]).toFixed(2)}`);
} finally {
  await stop();
}
