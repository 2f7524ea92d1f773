#!/usr/bin/env node
// Benchmark (not a test): the Developer Toolkit's first paint and tab switches while its slow queries (caches, virtual environments, projects, updates) are pending, beside the same with them answered, in chromium on the page test build with fixtures; the page's frame is up with its queries held, then milliseconds from the release of the fast replies (first paint) or from the pointer press on a tab to the painted frame holding the section (goal: within 100 ms). Usage: node bench/devtools-first-paint.mjs [rounds]
import { envelope, fixture } from '../scripts/e2e-harness.mjs';
import { holdReplies, openPage, paintAfterRelease, paintedHelper, start, summary } from './lib.mjs';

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

// Every pointer press is stamped, for the tab switches.
function stampPresses() {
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
        // The slow queries never answer; the page's other queries wait for the release (the frame is drawn by then).
        scripts: [[holdReplies, { held: ['devtools.'], never: slow }], [paintedHelper], [stampPresses]],
      });
      for (const [label, press, ready] of STEPS) {
        let ms;
        if (press) {
          // Watched from before the press, so a section drawn at once is timed at its own frame.
          await page.evaluate((text) => {
            window.__painted = window.__whenPainted(() => document.querySelector('main')?.textContent.includes(text), 0);
          }, ready);
          await page.getByRole('tab', { name: press.tab, exact: true }).click();
          ms = await page.evaluate(() => window.__painted.then((at) => at - window.__pressedAt));
        } else ms = await paintAfterRelease(page, ready);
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
