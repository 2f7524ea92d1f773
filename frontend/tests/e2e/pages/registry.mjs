// The Feature Registry: the tiles count the whole catalogue, the Module and
// Status lists filter the table, and a row opens the page of its feature
// (module 25's rows by their own table).
const EXTENDED = {
  updates: ['25.1'], security: ['25.2', '25.3', '25.4', '25.5'], settings: ['25.6', '25.25'], hardware: ['25.7'], users: ['25.8'],
  cleanup: ['25.9', '25.10'], software: ['25.11', '25.12', '25.18'], services: ['25.13', '25.19'], drivers: ['25.14', '25.15'],
  power: ['25.16'], devtools: ['25.17'], automation: ['25.20', '25.21', '25.22'], alerts: ['25.23'], app: ['25.24', '25.29'],
  virtualization: ['25.26', '25.27'], backup: ['25.28'], reports: ['25.30'],
};
const LABELS = {
  updates: 'Updates', security: 'Security & Privacy', settings: 'System Settings', hardware: 'Hardware', users: 'Users & Groups', cleanup: 'Cleanup',
  software: 'Software', services: 'Startup & Services', drivers: 'Drivers & Firmware', power: 'Power & Battery', devtools: 'Developer Toolkit',
  automation: 'Automation', alerts: 'Alerts', app: 'App Settings', virtualization: 'Containers & VMs', backup: 'Backup & Recovery', reports: 'Reports',
};

export default async function (h) {
  const { open, check, expect } = h;
  // Opened from the Dashboard: the first draw of 539 rows can take a while on a loaded machine.
  const { page, context } = await open({ page: 'dashboard' });
  const main = page.locator('main');
  const total = async () => Number(await main.locator('[data-total-rows]').getAttribute('data-total-rows'));
  const tiles = async () =>
    Object.fromEntries(
      await main.locator('[data-help]').evaluateAll((els) =>
        els.map((e) => [e.getAttribute('data-help'), Number(e.querySelector('.eyebrow').parentElement.nextElementSibling.textContent)]),
      ),
    );
  // Back on the page: once the page-switch cover is gone, rows take clicks.
  const backToRegistry = async () => {
    await page.evaluate(() => window.__zorqTest.go('registry'));
    await page.getByRole('status', { name: 'Loading page' }).waitFor({ state: 'detached', timeout: 30_000 });
  };
  const pick = (list, label) => h.pick(main, list, label, { exact: true });

  await backToRegistry();
  await check('539 features across 25 modules; the tiles add up to the whole catalogue', async () => {
    await main.getByText(/^539 features across 25 modules · generated /).waitFor();
    expect((await total()) === 539, `${await total()} rows`);
    const t = await tiles();
    const sum = Object.values(t).reduce((a, b) => a + b, 0);
    expect(sum === 539, JSON.stringify(t));
    expect(!('Frontend Complete' in t) && !('Integrated' in t), JSON.stringify(t));
    expect(t.Verified > 0, 'a Verified tile');
  });

  await check('Status and Module filter the table; the tiles keep the whole catalogue', async () => {
    const before = await tiles();
    await pick('Status', 'Verified');
    expect((await total()) === before.Verified, `Verified rows ${await total()}, tile ${before.Verified}`);
    const verifiedRows = await main.locator('tbody tr').count();
    expect(verifiedRows === before.Verified, `${verifiedRows} drawn`);
    await pick('Module', '25. Extended Capabilities (gap closure)');
    const both = await total();
    expect(both < before.Verified, `${both} rows`);
    for (const id of await main.locator('tbody tr td:first-child').allInnerTexts()) expect(id.startsWith('25.'), id);
    expect(JSON.stringify(await tiles()) === JSON.stringify(before), 'tiles changed with the filter');
    await pick('Status', 'Integrated');
    expect((await total()) === 0, 'a state no feature has shows an empty table');
    await pick('Status', 'All statuses');
    expect((await total()) === 30, `${await total()} rows of module 25`);
  });

  await check('the Verification badge reads the unsupported state in full', async () => {
    await pick('Module', 'All modules');
    await pick('Status', 'Unsupported on This System');
    const n = await total();
    if (n > 0) expect((await main.locator('tbody tr').first().getByText('Unsupported on This System').count()) > 0, 'badge text');
    await pick('Status', 'All statuses');
  });

  await check('sorting by ID puts 2.9 before 2.10 and 9.24 before 10.1', async () => {
    // The first press sorts descending, the second ascending.
    await main.getByRole('button', { name: 'ID', exact: true }).click();
    await main.getByRole('button', { name: 'ID', exact: true }).click();
    const ids = await main.locator('tbody tr td:first-child').allInnerTexts();
    expect(ids.indexOf('2.9') < ids.indexOf('2.10') && ids.indexOf('9.24') < ids.indexOf('10.1') && ids[0] === '1.1', ids.slice(0, 5).join(' '));
  });

  await h.a11y(page, 'registry');
  await h.screenshot(page, 'registry');

  // One row for each page of module 25's table (the unit tables check every id).
  for (const [target, [first]] of Object.entries(EXTENDED)) {
    await check(`module 25's row ${first} opens ${target}`, async () => {
      for (const id of [first]) {
        await backToRegistry();
        await pick('Module', '25. Extended Capabilities (gap closure)');
        await main.getByRole('row').filter({ has: page.getByRole('cell', { name: id, exact: true }) }).click();
        await page.waitForFunction(() => localStorage.getItem('zorq.page') !== 'registry');
        const stored = await page.evaluate(() => localStorage.getItem('zorq.page'));
        expect(stored === target, `${id} opened ${stored}`);
        await page.locator('header').getByText(LABELS[target], { exact: true }).first().waitFor();
      }
    });
  }
  await check('a row of another module opens its own page (3.11 → software)', async () => {
    await backToRegistry();
    await pick('Module', 'All modules');
    await main.getByRole('textbox', { name: 'Filter rows' }).fill('Flatpak manager');
    await main.locator('[data-total-rows="1"]').waitFor().catch(async (e) => {
      throw new Error(`${await main.locator('[data-total-rows]').getAttribute('data-total-rows')} rows; ${await page.evaluate(() => localStorage.getItem('zorq.page'))}: ${e.message.split('\n')[0]}`);
    });
    await main.getByRole('row').filter({ hasText: 'Flatpak manager' }).click();
    await page.waitForFunction(() => localStorage.getItem('zorq.page') === 'software');
  });
  await context.close();

  await check('at 1600 px the Notes column is on screen beside the statuses', async () => {
    const wide = await open({ page: 'registry', viewport: { width: 1600, height: 1000 } });
    const m = wide.page.locator('main');
    await m.locator('[data-total-rows]').waitFor();
    const [notes, box] = await Promise.all([
      m.getByRole('columnheader', { name: 'Notes' }).boundingBox(),
      m.locator('[data-total-rows] .overflow-auto').first().boundingBox(),
    ]);
    expect(notes.x + Math.min(notes.width, 240) <= box.x + box.width, `Notes starts at ${notes.x}, ${notes.width} wide; the table shows up to ${box.x + box.width}`);
    await h.screenshot(wide.page, 'registry-1600');
    await wide.context.close();
  });
}
