// Every page and each of its tabs, in the light and the dark theme: no serious
// or critical accessibility finding, and Tab through the page puts a visible
// focus ring on every element it stops at.
import { pageTabs, PAGES, storedReplies } from './help.mjs';

// How far one page is tabbed through: past this the walk stops (a long table).
const MAX_STOPS = 120;

/** Tabs from the top of the main area until focus leaves it; each stop without a ring, described. */
async function stopsWithoutRing(page) {
  await page.evaluate(() => {
    const main = document.querySelector('main');
    main.scrollTop = 0;
    main.focus({ preventScroll: true });
  });
  const bare = [];
  let previous = null;
  for (let i = 0; i < MAX_STOPS; i++) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const el = document.activeElement;
      const main = document.querySelector('main');
      if (!el || !main.contains(el) || el === main) return null;
      const ringed = (e) => {
        const s = getComputedStyle(e);
        return (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1) || (s.boxShadow !== 'none' && s.boxShadow !== '');
      };
      const box = el.closest('[data-focus-box]');
      // A row rings each of its cells, the sticky action column's too.
      const shown = ringed(el) || (box !== null && ringed(box)) || (el.tagName === 'TR' && [...el.cells].every(ringed));
      const what = `${el.tagName.toLowerCase()}${el.getAttribute('role') ? `[role=${el.getAttribute('role')}]` : ''} "${(el.getAttribute('aria-label') || el.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 40)}"`;
      return { shown, what, id: el.dataset.walk ?? (el.dataset.walk = String(Math.random())) };
    });
    if (stop === null || stop.id === previous) break;
    previous = stop.id;
    if (!stop.shown) bare.push(stop.what);
  }
  return bare;
}

export default async function (h) {
  const { open, check, expect, fixture, accessibility } = h;
  const queries = storedReplies(fixture);
  // E2E_WALK=tasks,storage: only those pages (while working on them).
  const only = (process.env.E2E_WALK ?? '').split(',').filter(Boolean);
  const walked = only.length ? PAGES.filter((p) => only.includes(p)) : PAGES;
  for (const theme of ['light', 'dark']) {
    const { page, context } = await open({ page: 'dashboard', queries, theme });
    for (const id of walked) {
      await check(`${theme}: ${id} and each of its tabs pass the accessibility scan and show a ring at every Tab stop`, async () => {
        await page.evaluate((p) => window.__zorqTest.go(p), id);
        const findings = [];
        const bare = new Set();
        for (const tab of [null, ...(await pageTabs(page))]) {
          if (tab !== null) await page.evaluate((t) => window.__zorqTest.tab(t), tab);
          const label = `${theme} ${id}${tab ? ` → ${tab}` : ''}`;
          findings.push(...(await accessibility(page, label)));
          for (const b of await stopsWithoutRing(page)) bare.add(`${label}: ${b}`);
        }
        expect(findings.length === 0, findings.join('\n'));
        expect(bare.size === 0, `no focus ring:\n  ${[...bare].join('\n  ')}`);
      });
    }
    await context.close();
  }
}
