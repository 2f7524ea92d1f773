#!/usr/bin/env node
// Benchmark (not a test): opening the right-click help card in chromium on
// the page test build, Dashboard with fixtures. 200 right clicks, alternating
// the CPU tile (a glossary term), a table-free label and empty space (the page
// guide); milliseconds from the gesture to the card placed and to the next
// drawn frame, beside the same gesture inside a text field, where the help
// does nothing (the frame's own cost). Goal: card within 16 ms of the gesture.
// Usage: node bench/help-card.mjs [clicks]
import { fixture } from '../scripts/e2e-harness.mjs';
import { openPage, start, summary } from './lib.mjs';

const clicks = Number(process.argv[2] ?? 200);

const { base, browser, stop } = await start();
try {
  const { context, page } = await openPage(browser, base, {
    page: 'dashboard',
    queries: { 'system.summary': fixture('system.summary'), 'storage.usage': fixture('storage.usage@dashboard') },
  });
  await page.locator('[data-testid="tile-CPU usage"]').waitFor();
  // The tables come at idle; a first right click waits for them.
  const first = await page.evaluate(async () => {
    const el = document.querySelector('[data-testid="tile-CPU usage"]');
    const t0 = performance.now();
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: 300, clientY: 200 }));
    await window.__whenDrawn(() => document.querySelector('[data-help-card]')?.style.visibility === 'visible', t0);
    return performance.now() - t0;
  });
  const result = await page.evaluate(async (n) => {
    const targets = [
      document.querySelector('[data-testid="tile-CPU usage"] [data-testid="tile-value"]'),
      [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Customize'),
      document.querySelector('main > div'),
    ];
    const field = document.createElement('input');
    field.setAttribute('aria-label', 'bench field');
    document.querySelector('main').prepend(field);
    const placed = [];
    const framed = [];
    const bare = [];
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    for (let i = 0; i < n; i++) {
      const el = targets[i % targets.length];
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await frame();
      await frame();
      const t0 = performance.now();
      el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: 300 + (i % 7) * 90, clientY: 200 + (i % 5) * 120 }));
      await new Promise((resolve) => {
        const done = () => document.querySelector('[data-help-card]')?.style.visibility === 'visible';
        if (done()) return resolve();
        const o = new MutationObserver(() => {
          if (done()) {
            o.disconnect();
            resolve();
          }
        });
        o.observe(document.body, { subtree: true, childList: true, attributes: true });
      });
      placed.push(performance.now() - t0);
      await frame();
      framed.push(performance.now() - t0);
      // The peer: the same gesture where the help leaves the browser its menu.
      await frame();
      const t1 = performance.now();
      field.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: 10, clientY: 10 }));
      await frame();
      bare.push(performance.now() - t1);
    }
    return { placed, framed, bare };
  }, clicks);
  console.log(`first right click (tables already fetched at idle): ${first.toFixed(1)} ms to the drawn card`);
  console.log(`gesture → card placed:  ${summary(result.placed)}`);
  console.log(`gesture → next frame:   ${summary(result.framed)}`);
  console.log(`peer, no card (text field) → next frame: ${summary(result.bare)}`);
  const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
  console.log(`95th percentile: placed ${p95(result.placed).toFixed(1)} ms, frame ${p95(result.framed).toFixed(1)} ms`);
  await context.close();
} finally {
  await stop();
}
