#!/usr/bin/env node
// Benchmark (not a test): the Developer Toolkit's first paint and tab switches while its slow queries (caches, virtual environments, projects, updates) are pending, beside the same with them answered, in chromium on the page test build with fixtures; the page's frame is up with its queries held, then milliseconds from the release of the fast replies (first paint) or from the pointer press on a tab to the drawn section (goal: within 100 ms). Usage: node bench/devtools-first-paint.mjs [rounds]
import { envelope, fixture } from '../scripts/e2e-harness.mjs';
import { openPage, start, summary } from './lib.mjs';

const rounds = Number(process.argv[2] ?? 9);
const SLOW = ['devtools.caches', 'devtools.venvs', 'devtools.projects', 'devtools.updates'];
const queries = { 'security.ssh_keys': fixture('security.ssh_keys@devtools') };
for (const name of ['inventory', 'sdks', 'env', 'path', 'git', 'databases', 'ports', 'processes', 'health']) queries[`devtools.${name}`] = fixture(`devtools.${name}`);
// Answered slow queries, for the peer run: small but well-formed replies.
const answered = {
  'devtools.caches': envelope({ caches: [], docker: null }),
  'devtools.venvs': envelope({ venvs: [], note: '' }),
  'devtools.projects': envelope({ projects: [], note: '' }),
  'devtools.updates': fixture('devtools.updates'),
};

// The slow queries never answer; the page's other queries wait until the
// bench releases them (the frame is drawn by then); every pointer press is stamped.
function holdSlow(slow) {
  const inner = window.__ZORQ__.invoke;
  let release;
  const released = new Promise((r) => (release = r));
  window.__release = () => {
    window.__releasedAt = performance.now();
    release();
  };
  window.__ZORQ__.invoke = (cmd, args) => {
    if (cmd !== 'query' || !args.name.startsWith('devtools.')) return inner(cmd, args);
    if (slow.includes(args.name)) return new Promise(() => {});
    return released.then(() => inner(cmd, args));
  };
  addEventListener('pointerdown', () => (window.__pressedAt = performance.now()), true);
}

// [label, what to press (none: release the held replies), text that shows the section drawn]
const STEPS = [
  ['first paint: Toolchains after its reply', null, 'git version 2.39.5'],
  ['tab SDKs', { tab: 'SDKs' }, 'No side-by-side SDKs found'],
  ['tab Environment & PATH', { tab: 'Environment & PATH' }, 'GITHUB_TOKEN'],
  ['tab Git & SSH', { tab: 'Git & SSH' }, 'deploy_key'],
  ['tab Services & ports', { tab: 'Services & ports' }, 'postgresql.service'],
  ['tab Health (updates slow)', { tab: 'Health' }, 'user.email is not set'],
  ['tab Caches & projects (slow)', { tab: 'Caches & projects' }, 'Developer caches'],
];

const { base, browser, stop } = await start();
try {
  const times = {};
  for (let r = 0; r < rounds; r++) {
    for (const [variant, slow] of [
      ['slow pending', SLOW],
      ['slow answered (peer)', []],
    ]) {
      const { page, context } = await openPage(browser, base, {
        page: 'devtools',
        queries: { ...queries, ...(slow.length ? {} : answered) },
        scripts: [[holdSlow, slow]],
      });
      for (const [label, press, ready] of STEPS) {
        const from = press ? '__pressedAt' : '__releasedAt';
        if (press) await page.getByRole('tab', { name: press.tab, exact: true }).click();
        else await page.evaluate(() => window.__release());
        const ms = await page.evaluate(([text, t0]) => window.__whenDrawn(() => document.querySelector('main')?.textContent.includes(text), window[t0]), [ready, from]);
        (times[`${label} — ${variant}`] ??= []).push(ms);
      }
      await context.close();
    }
  }
  console.log('developer toolkit, reply or tab press to drawn section (goal: within 100 ms with the slow queries pending)');
  for (const [label, xs] of Object.entries(times)) console.log(`  ${label}: ${summary(xs)}`);
} finally {
  await stop();
}
