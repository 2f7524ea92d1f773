#!/usr/bin/env node
// Browser checks against test builds of the front end, with a mock of the
// desktop bridge injected before the page's own scripts and the page's clock
// under control. One browser runs the shell's checks and then every page's
// check module of tests/e2e/pages. Exits non-zero on any failed check.
// The engine: WebKitGTK, the window's own, through WebKitWebDriver
// (scripts/webdriver-page.mjs), or the distribution's chromium through
// playwright-core (neither downloads a browser).
// Usage: node scripts/e2e.mjs   E2E_ONLY=storage,files: only those pages' checks;
//   E2E_BROWSER=webkit|chromium (default: chromium where one is at CHROMIUM_PATH,
//   /usr/bin/chromium, as Debian packages it; else webkit, as on Ubuntu 24.04)
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'vite';
import { serve } from './serve-folder.mjs';
import { check, expect, homeEntries, pageHarness, results, root, scratchHomeEnv } from './e2e-harness.mjs';

const browserPath = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
const engine = process.env.E2E_BROWSER ?? (existsSync(browserPath) ? 'chromium' : 'webkit');
if (!['webkit', 'chromium'].includes(engine)) throw new Error(`E2E_BROWSER is ${engine}: webkit or chromium`);
const webkit = engine === 'webkit' ? await import('./webdriver-page.mjs') : null;
const only = (process.env.E2E_ONLY ?? '')
  .split(',')
  .map((s) => s.trim())
  .filter(Boolean);
const pagesDir = join(root, 'tests', 'e2e', 'pages');
const pageChecks = readdirSync(pagesDir)
  .filter((f) => f.endsWith('.mjs'))
  .sort()
  .filter((f) => only.length === 0 || only.includes(f.replace(/\.mjs$/, '')));

const work = mkdtempSync(join(tmpdir(), 'zorq-e2e-'));
// The browser's profile, caches and settings go to a home of the run's own.
const scratchHome = join(work, 'home');
mkdirSync(scratchHome);
const realHome = homedir();
const realHomeBefore = homeEntries(realHome);
const servers = [];
let browser;
async function site(mode) {
  const dir = join(work, mode);
  await build({ root, mode, logLevel: 'warn', build: { outDir: dir, emptyOutDir: true } });
  const server = await serve(dir, { head: webkit?.headFor });
  servers.push(server);
  return `http://127.0.0.1:${server.address().port}/`;
}

try {
  browser = webkit ? await webkit.launch() : await (await import('playwright-core')).chromium.launch({
    executablePath: browserPath,
    headless: true,
    env: scratchHomeEnv(scratchHome),
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      // The camera preview check plays the browser's own fake camera without a prompt.
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    ],
  });
  const pageErrors = [];
  if (only.length === 0) {
    const { default: shellChecks } = await import(pathToFileURL(join(root, 'tests', 'e2e', 'shell.mjs')).href);
    await shellChecks({ browser, base: await site('shelltest'), pageErrors });
  }
  if (pageChecks.length) {
    const unknownQueries = new Set();
    const h = pageHarness({ browser, base: await site('pagetest'), pageErrors, unknownQueries });
    for (const file of pageChecks) {
      console.log(`-- ${file.replace(/\.mjs$/, '')}`);
      const { default: pageCheck } = await import(pathToFileURL(join(pagesDir, file)).href);
      await check(`${file}: runs to its end`, () => pageCheck(h));
    }
    if (unknownQueries.size) console.log(`queries asked for without a reply in the fixtures:\n  ${[...unknownQueries].sort().join('\n  ')}`);
  }
  await check('no page errors', async () => {
    expect(pageErrors.length === 0, pageErrors.join('\n'));
  });
  await browser?.close();
  browser = undefined;
  await check('nothing was created in the home folder', async () => {
    const added = homeEntries(realHome).filter((n) => !realHomeBefore.includes(n));
    expect(added.length === 0, `${realHome}: ${added.join(', ')}`);
  });
} finally {
  await browser?.close();
  for (const s of servers) s.close();
  rmSync(work, { recursive: true, force: true });
}

console.log(`${engine}: ${results.passed} passed, ${results.failures.length} failed`);
if (results.failures.length) process.exitCode = 1;
