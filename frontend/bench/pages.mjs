#!/usr/bin/env node
// Runs the page benchmarks one after another on one page test build (figures only, nothing asserted): npm run bench:pages [-- name ...]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildSite } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const BENCHES = ['section-after-reply', 'devtools-first-paint', 'reports-render', 'performance-live-heap', 'log-follow-heap', 'help-card'];
const only = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'zorq-bench-'));
let failed = 0;
try {
  const site = join(work, 'site');
  await buildSite(site);
  for (const name of BENCHES.filter((b) => only.length === 0 || only.includes(b))) {
    console.log(`== ${name} (load ${loadavg().map((l) => l.toFixed(2)).join(' ')})`);
    const run = spawnSync(process.execPath, [join(here, `${name}.mjs`)], { stdio: 'inherit', env: { ...process.env, ZORQ_BENCH_SITE: site } });
    if (run.status !== 0) failed += 1;
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
