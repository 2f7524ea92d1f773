#!/usr/bin/env node
// How soon a section shows after its own reply arrives while the page's other
// queries are still pending, in Chromium on this machine. The Hardware page's
// CPU card (hardware.cpu answered, every other hardware query held) is
// compared in the same run with a peer: the Power page's battery tiles
// (power.battery answered, power.history held).
// Goal: within 100 ms of the reply.
// Usage: node bench/section-after-reply.mjs [rounds]   (reports the median and the spread, milliseconds)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { baseConfig, installMock, root } from '../scripts/e2e-harness.mjs';
import { start } from './lib.mjs';

const rounds = Number(process.argv[2] ?? 15);
const fixture = (name) => JSON.parse(readFileSync(join(root, 'tests', 'fixtures', `${name}.json`), 'utf8'));

const cases = [
  { label: 'hardware: frame + CPU card', page: 'hardware', gate: 'hardware.cpu', reply: fixture('hardware.cpu'), ready: 'Live clock speed per core' },
  { label: 'power (peer): battery tiles', page: 'power', gate: 'power.battery', reply: fixture('power.battery@charging'), ready: 'Charge rate' },
];

// Holds the gated query until the bench releases it and never answers the
// page's other queries of the same module, so only the gated section can draw.
function holdReplies({ gate, prefix }) {
  const inner = window.__ZORQ__.invoke;
  let release;
  const released = new Promise((r) => (release = r));
  window.__release = () => {
    window.__releasedAt = performance.now();
    release();
  };
  window.__ZORQ__.invoke = (cmd, args) => {
    if (cmd !== 'query') return inner(cmd, args);
    if (args.name === gate) return released.then(() => inner(cmd, args));
    if (args.name.startsWith(prefix)) return new Promise(() => {});
    return inner(cmd, args);
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const { base, browser, stop } = await start();
try {
  const times = Object.fromEntries(cases.map((c) => [c.label, []]));
  for (let i = 0; i < rounds; i++) {
    for (const c of cases) {
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      const page = await context.newPage();
      const config = baseConfig({ queries: { [c.gate]: c.reply } });
      await page.addInitScript((id) => localStorage.setItem('zorq.page', id), c.page);
      await page.addInitScript(installMock, config);
      await page.addInitScript(holdReplies, { gate: c.gate, prefix: `${c.page}.` });
      await page.goto(base, { waitUntil: 'networkidle' });
      await page.locator('main h1').first().waitFor();
      // The frame is up with the section pending; release its reply and time the drawing.
      const ms = await page.evaluate(
        (ready) =>
          new Promise((resolve) => {
            const seen = () => document.querySelector('main')?.textContent.includes(ready);
            const observer = new MutationObserver(() => {
              if (seen()) {
                observer.disconnect();
                // The next frame is when the user sees it.
                requestAnimationFrame(() => resolve(performance.now() - window.__releasedAt));
              }
            });
            observer.observe(document.body, { childList: true, subtree: true, characterData: true });
            window.__release();
          }),
        c.ready,
      );
      times[c.label].push(ms);
      await context.close();
    }
  }
  for (const [label, xs] of Object.entries(times)) {
    console.log(`${label}: median ${median(xs).toFixed(1)} ms, min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)} (${xs.length} rounds)`);
  }
} finally {
  await stop();
}
