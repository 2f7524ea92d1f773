#!/usr/bin/env node
// Benchmark (not a test): the Developer Toolkit's first paint and tab switches while its slow queries (caches, virtual environments, projects, updates) are pending, beside the same with them answered, in chromium on the page test build with fixtures; milliseconds from the pointer press to the drawn frame (goal: frame and fast tabs within 100 ms). Usage: node bench/devtools-first-paint.mjs [rounds]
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

// The slow queries never answer; every pointer press is stamped.
function holdSlow(slow) {
  const inner = window.__ZORQ__.invoke;
  window.__ZORQ__.invoke = (cmd, args) => (cmd === 'query' && slow.includes(args.name) ? new Promise(() => {}) : inner(cmd, args));
  addEventListener('pointerdown', () => (window.__pressedAt = performance.now()), true);
}

// [label, what to press, text that shows the section drawn]
const STEPS = [
  ['first paint: frame + Toolchains', { nav: 'Developer Toolkit' }, 'git version 2.39.5'],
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
        page: 'alerts',
        queries: { ...queries, ...(slow.length ? {} : answered) },
        scripts: [[holdSlow, slow]],
      });
      for (const [label, press, ready] of STEPS) {
        const target = press.nav ? page.locator('nav').getByText(press.nav, { exact: true }) : page.getByRole('tab', { name: press.tab, exact: true });
        await target.click();
        const ms = await page.evaluate((text) => window.__whenDrawn(() => document.querySelector('main')?.textContent.includes(text), window.__pressedAt), ready);
        (times[`${label} — ${variant}`] ??= []).push(ms);
      }
      await context.close();
    }
  }
  console.log('developer toolkit, pointer press to drawn frame (goal: within 100 ms with the slow queries pending)');
  for (const [label, xs] of Object.entries(times)) console.log(`  ${label}: ${summary(xs)}`);
} finally {
  await stop();
}
