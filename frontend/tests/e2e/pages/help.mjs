// The right-click help across the pages, with every stored reply answering:
// a tile, a table header, an action button and empty space of each page open
// the card they should; Escape and a press outside close it; the Windows
// navigation offers About and hides the Registry.
import { readdirSync } from 'node:fs';

// page → [what is right-clicked, selector inside main, the card's title]
const TARGETS = {
  dashboard: [['tile', '[data-help="CPU usage"]', 'CPU usage'], ['tile', '[data-help="Memory"]', 'Memory (RAM) usage']],
  alerts: [['header', 'th >> text="Category"', 'Category']],
  storage: [['header', 'th >> text="Partition type"', 'Partitions'], ['action', '[data-help-action="mount"]:enabled', 'Mount'], ['action', '[data-help-action="fsck"]:enabled', 'Fsck']],
  services: [['header', 'th >> text="State"', 'Service state'], ['header', 'th >> text="At boot"', 'Start at boot (enabled)'], ['action', '[data-help-action="service"]', 'Service']],
  power: [['tile', '[data-help="Charge"]', 'Battery charge'], ['tile', '[data-help="Charge rate"]', 'Power draw']],
  drivers: [['header', 'th >> text="Provider"', 'Provider']],
  software: [['header', 'th >> text="Publisher"', 'Provider']],
  updates: [['tile', '[data-help="Security updates"]', 'Security updates'], ['tile', '[data-help="Release support"]', 'Release support'], ['action', '[data-help-action="apt_upgrade"]', 'Apt Upgrade']],
  virtualization: [['header', 'th >> text="CPU %"', 'CPU usage'], ['header', 'th >> text="Net rx/tx"', 'Network throughput'], ['action', '[data-help-action="docker"]', 'Docker']],
  network: [['header', 'th >> text="↓"', 'Network throughput']],
  cleanup: [['tile', '[data-help="Estimated reclaimable"]', 'Cleanup categories'], ['header', 'th >> text="Risk"', 'Cleanup categories'], ['action', '[data-help-action="apt_autoremove"]', 'Apt Autoremove']],
};
const GUIDES = {
  dashboard: 'Dashboard', alerts: 'Alerts', reports: 'Reports', hardware: 'Hardware', storage: 'Storage', performance: 'Performance',
  services: 'Startup & Services', power: 'Power & Battery', drivers: 'Drivers & Firmware', peripherals: 'Devices & Peripherals',
  software: 'Software', updates: 'Updates', devtools: 'Developer Toolkit', virtualization: 'Containers & VMs', security: 'Security & Privacy',
  backup: 'Backup & Recovery', network: 'Network', users: 'Users & Groups', cleanup: 'Cleanup', files: 'Files', logs: 'Logs & Diagnostics',
  automation: 'Automation', settings: 'System Settings', app: 'App Settings', tasks: 'Tasks & History', registry: 'Feature Registry', about: 'About & Help',
};

/**
 * Every stored reply: the one recorded on a full machine first, then the plain
 * one of each query (variants only where it has neither).
 */
export function storedReplies(fixture) {
  const queries = {};
  const names = readdirSync(new URL('../../fixtures', import.meta.url))
    .map((f) => f.replace(/\.json$/, ''))
    .sort();
  // The fixture machine has no launchers: the applications table needs some.
  const lacking = ['software.apps@launchers'];
  for (const name of [...names.filter((n) => n.endsWith('@recorded')), ...lacking, ...names])
    queries[name.replace(/@.*$/, '')] ??= fixture(name);
  return queries;
}

export const PAGES = Object.keys(GUIDES);

/** The labels of a page's own tabs (the first tab strip of the page, not one inside a tab). */
export async function pageTabs(page) {
  const strip = page.locator('main [role="tablist"]').first();
  if ((await strip.count()) === 0) return [];
  return strip.locator('[role="tab"]').evaluateAll((els) => els.map((e) => window.__zorqTest.norm(e.textContent)));
}

export default async function (h) {
  const { open, check, expect, fixture } = h;
  const queries = storedReplies(fixture);
  const { page, context } = await open({ page: 'dashboard', queries });
  const card = page.locator('[data-help-card]');
  const title = async () => {
    await card.waitFor();
    return (await card.getAttribute('aria-label')).replace(/^Help: /, '');
  };
  const closeCard = async () => {
    await page.keyboard.press('Escape');
    await card.waitFor({ state: 'detached' });
  };

  for (const [id, guide] of Object.entries(GUIDES)) {
    await check(`help on ${id}: ${[...(TARGETS[id] ?? []).map(([what, , t]) => `${what} → ${t}`), `empty space → ${guide}`].join(', ')}`, async () => {
      await page.evaluate((p) => window.__zorqTest.go(p), id);
      for (const [what, selector, want] of TARGETS[id] ?? []) {
        const target = page.locator('main').locator(selector).first();
        await target.scrollIntoViewIfNeeded();
        await target.click({ button: 'right' });
        const got = await title().catch(async (e) => {
          const seen = await target.evaluate((el) => el.outerHTML.slice(0, 160)).catch(() => 'gone');
          throw new Error(`${what} ${selector}: no card (${seen}): ${e.message.split('\n')[0]}`);
        });
        expect(got === want, `${what} ${selector}: "${got}", want "${want}"`);
        await closeCard();
      }
      // The page's padding, left of the content: no label on the way up.
      const main = await page.locator('main').boundingBox();
      await page.mouse.click(main.x + 4, main.y + 4, { button: 'right' });
      const got = await title();
      expect(got === guide, `empty space: "${got}", want "${guide}"`);
      const text = await card.innerText();
      expect(/^page\b/i.test(text.trim()) && !/page help/i.test(text), `the guide, of kind Page and without the fallback mark: ${text.slice(0, 80)}`);
      expect(!text.includes('No specific help'), 'no fallback line without a label');
      await closeCard();
    });
  }

  // Every page and each of its tabs: each table header, tile, action button and
  // section heading opens a card about that thing, never the page's guide; a
  // header's card is written for it and is no term of another page's word.
  for (const id of Object.keys(GUIDES)) {
    await check(`help walk on ${id}: every header, tile, action and heading has its own card`, async () => {
      await page.evaluate((p) => window.__zorqTest.go(p), id);
      const gaps = new Set();
      const undescribed = new Set();
      let seen = 0;
      for (const tab of [null, ...(await pageTabs(page))]) {
        if (tab !== null) await page.evaluate((t) => window.__zorqTest.tab(t), tab);
        for (const t of await page.evaluate(() => window.__zorqTest.helpCards())) {
          seen += 1;
          const where = `${tab ?? 'page'} ${t.what} "${t.label}"`;
          if (t.title !== null && !t.described) undescribed.add(`${t.what} "${t.label}"`);
          // A column's card says what the column means here: never a term of another page's word, never only its name.
          if (t.what === 'header' && t.pages !== null && !t.pages.includes(id)) gaps.add(`${where}: "${t.title}", a term of ${t.pages.join(', ')}`);
          if (t.what === 'header' && t.title !== null && !t.described) gaps.add(`${where}: "${t.title}" says only its name`);
          if (t.title === null) gaps.add(`${where}: the page's guide`);
          // A header, tile or heading opens the card of that thing, not of something around it.
          else if (t.what !== 'action' && t.ctx.replace(/\s+/g, ' ').trim() !== t.label) gaps.add(`${where}: "${t.title}" (looked up "${t.ctx}")`);
        }
      }
      if (undescribed.size) console.log(`     ${id}: ${undescribed.size} cards name their target without a written description: ${[...undescribed].join(', ')}`);
      expect(seen > 0, 'no help targets found');
      expect(gaps.size === 0, `${gaps.size} without a card of their own:\n  ${[...gaps].join('\n  ')}`);
    });
  }

  await check('a card stays in the window at its edges, closes on a press outside, and names a label that matched nothing', async () => {
    await page.evaluate(() => window.__zorqTest.go('dashboard'));
    const view = page.viewportSize();
    // Off the main area's 10 px scroll bars: a press on one is the bar's own in WebKit, no context menu of the page.
    const edge = 14;
    await page.mouse.click(view.width - edge, view.height - edge, { button: 'right' });
    await card.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    await page.waitForFunction(() => document.querySelector('[data-help-card]')?.contains(document.activeElement));
    const box = await card.boundingBox();
    expect(box.x >= 12 && box.x + box.width <= view.width - 12 + 0.5, `left ${box.x}, width ${box.width}`);
    expect(box.y >= 12 && box.y + box.height <= view.height - 12 + 0.5, `top ${box.y}, height ${box.height}`);
    expect(box.x + box.width <= view.width - edge, 'flipped to the left of the pointer');
    await page.mouse.click(40, view.height - 40);
    await card.waitFor({ state: 'detached' });
    await page.locator('main').getByRole('button', { name: 'Customize' }).click({ button: 'right' });
    await title();
    expect((await card.innerText()).includes('No specific help for “Customize” — showing this page’s guide'), await card.innerText());
  });
  await h.a11y(page, 'help card');
  await h.screenshot(page, 'help-card');
  await context.close();

  await check('the Windows navigation offers About and hides the Registry', async () => {
    const win = await open({ page: 'dashboard', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36' });
    const nav = win.page.getByRole('navigation').first();
    await nav.getByText('About & Help').waitFor();
    expect((await nav.getByText('Feature Registry').count()) === 0, 'the Registry is offered on Windows');
    await win.context.close();
  });
}
