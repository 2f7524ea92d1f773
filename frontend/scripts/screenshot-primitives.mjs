#!/usr/bin/env node
// Screenshots of the primitives gallery in each theme with Debian's chromium,
// and an automated accessibility check (axe-core) of the gallery in the light,
// dark and high-contrast themes: any serious or critical finding fails the run,
// and so does a control that shows no focus ring when reached with Tab.
// Usage: node scripts/screenshot-primitives.mjs [output-folder]   (default /tmp/zorq-shots/)
import { createRequire } from 'node:module';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { serve } from './serve-folder.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
const outDir = resolve(process.argv[2] ?? '/tmp/zorq-shots/');
const browserPath = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const BLOCKING = new Set(['serious', 'critical']);

const SHOTS = [
  { name: 'light', query: '', axe: true },
  { name: 'dark', query: 'theme=dark', axe: true },
  { name: 'high-contrast', query: 'hc=1', axe: true },
  { name: 'high-contrast-dark', query: 'theme=dark&hc=1', axe: true },
  { name: 'dialog-light', query: 'dialog=1', viewport: true },
  { name: 'dialog-dark', query: 'theme=dark&dialog=1', viewport: true },
];


// The axe-core findings of the page as shown, one line per rule and element.
async function accessibility(page, theme) {
  await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => `${n.target.join(' ')}${n.failureSummary ? ` — ${n.failureSummary.split('\n').slice(1).join(' ').trim()}` : ''}`),
    }));
  });
  const lines = [];
  for (const v of violations) {
    const line = `[${theme}] ${v.impact} ${v.id}: ${v.help}`;
    if (!BLOCKING.has(v.impact)) {
      console.log(`${line} (${v.nodes.length} element(s), not blocking)`);
      continue;
    }
    for (const node of v.nodes) lines.push(`${line}\n    ${node}`);
  }
  return lines;
}

// Tabs through the page; each control reached must draw a 2 px outline, on
// itself or on the box that holds it (data-focus-box).
async function focusRings(page, theme) {
  const missing = [];
  const seen = new Set();
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press('Tab');
    const r = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      const box = el.closest('[data-focus-box]') ?? el;
      const st = getComputedStyle(box);
      const label = el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30) || el.tagName;
      return { key: `${el.tagName}:${label}`, ok: st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) >= 2 };
    });
    if (!r || seen.has(r.key)) break;
    seen.add(r.key);
    if (!r.ok) missing.push(`[${theme}] no focus ring on ${r.key}`);
  }
  return missing;
}

const findings = [];
const work = mkdtempSync(join(tmpdir(), 'zorq-shots-'));
const site = join(work, 'site');
const profile = join(work, 'profile');
let server;
let context;
try {
  // A separate build: the gallery never goes into the program's assets.
  await build({ root, mode: 'primitives', logLevel: 'warn', build: { outDir: site, emptyOutDir: true } });
  server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}/primitives.html`;

  context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  // Nothing but the local server may be reached.
  await context.route('**/*', (route) =>
    route.request().url().startsWith('http://127.0.0.1:') ? route.continue() : route.abort(),
  );
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));

  mkdirSync(outDir, { recursive: true });
  for (const shot of SHOTS) {
    const query = ['still=1', shot.query].filter(Boolean).join('&');
    await page.goto(`${base}?${query}`, { waitUntil: 'networkidle' });
    await page.evaluate(() => document.fonts.ready);
    if (shot.viewport) await page.getByRole('dialog').waitFor();
    const file = join(outDir, `primitives-${shot.name}.png`);
    await page.screenshot({ path: file, fullPage: !shot.viewport });
    console.log(file);
    if (shot.axe) findings.push(...(await accessibility(page, shot.name)));
    if (shot.name === 'light') findings.push(...(await focusRings(page, shot.name)));
  }
  // The system's reduced-motion request stops every animation, without the
  // application's own preference.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(base, { waitUntil: 'networkidle' });
  const moving = await page.evaluate(
    () => [...document.querySelectorAll('[data-spinner] *')].filter((el) => getComputedStyle(el).animationName !== 'none').length,
  );
  if (moving > 0) findings.push(`${moving} spinner part(s) still animate under the system's reduced-motion request`);
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  const movingNormally = await page.evaluate(
    () => [...document.querySelectorAll('[data-spinner] *')].filter((el) => getComputedStyle(el).animationName !== 'none').length,
  );
  if (movingNormally === 0) findings.push('the spinners do not animate at all: the reduced-motion check proves nothing');

  if (errors.length) {
    console.error(`page errors:\n${errors.join('\n')}`);
    process.exitCode = 1;
  }
  if (findings.length) {
    console.error(`accessibility: ${findings.length} finding(s)\n${findings.join('\n')}`);
    process.exitCode = 1;
  } else {
    console.log('accessibility: no serious or critical finding; every control shows its focus ring');
  }
} finally {
  await context?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
}
