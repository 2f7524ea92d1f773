// Reports: generate, view, export in each format with its toast, and the comparison.
export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const lastQuery = (page, name) => page.evaluate((n) => window.__mock.all('query').filter((a) => a.name === n).at(-1), name);
  const exported = (ext) => envelope({ path: `/home/ana/Reports/zorq-storage_usage-20261215-090000.${ext}`, html_path: '', pdf: ext === 'pdf' ? 'x' : null, note: '' });
  const { page, context } = await open({
    page: 'reports',
    queries: {
      'reports.list': fixture('reports.list'),
      'reports.generate': fixture('reports.generate@storage_usage'),
      'reports.history': envelope([]),
      'reports.saved': envelope([]),
      'reports.export': exported('json'),
    },
  });

  await check('reports: generate shows the report with its tables', async () => {
    await page.getByText('Generate a report').waitFor();
    await h.pick(page, 'Report type', 'Storage usage');
    await page.getByRole('button', { name: 'Generate' }).click();
    await page.getByText(/· generated /).waitFor();
    const { args } = await lastQuery(page, 'reports.generate');
    expect(args.kind === 'storage_usage' && typeof args.n === 'number', `generate sent ${JSON.stringify(args)}`);
  });

  await check('reports: export stays disabled until a folder is submitted, then each format toasts', async () => {
    const json = page.getByRole('button', { name: 'JSON', exact: true });
    expect(await json.isDisabled(), 'export is enabled before a folder is submitted');
    await page.getByLabel('Export to folder').fill('/home/ana/Reports');
    await page.getByRole('button', { name: 'Export folder' }).click();
    for (const [button, ext] of [['JSON', 'json'], ['CSV', 'csv'], ['PDF', 'pdf']]) {
      await page.evaluate((reply) => window.__mock.setQuery('reports.export', reply), exported(ext));
      await page.getByRole('button', { name: button, exact: true }).click();
      await page.getByText(`Saved: /home/ana/Reports/zorq-storage_usage-20261215-090000.${ext}`).waitFor();
      const { args: sent } = await lastQuery(page, 'reports.export');
      expect(sent.format === ext && sent.dest === '/home/ana/Reports' && sent.kind === 'storage_usage', `export sent ${JSON.stringify(sent)}`);
    }
    expect((await page.getByText('Report exported').count()) >= 1, 'no "Report exported" toast');
  });

  await check('reports: a refused export shows its reason', async () => {
    await page.evaluate(() => window.__mock.setQuery('reports.export', { __reject: { code: 'invalid_input', message: 'Choose a folder in your home or on removable media' } }));
    await page.getByRole('button', { name: 'CSV', exact: true }).click();
    await page.getByText('Choose a folder in your home or on removable media').waitFor();
  });

  await h.a11y(page, 'reports');
  await h.screenshot(page, 'reports');

  await check('reports: a long report table draws the rows its box shows, counts them all, and scrolls to the last with its row JSON', async () => {
    // Nested members leave the row, so each row offers its JSON.
    const rows = Array.from({ length: 100 }, (_, i) => ({ name: `pkg-${i}`, version: `1.${i}`, arch: 'amd64', section: 'misc', size: 1000 + i, source: 'apt', summary: 'tool', manual: false, deps: { count: i } }));
    const long = envelope({ kind: 'software', title: 'Installed software', host: 'vm', generated: '2026-12-15T09:00:00+00:00', unavailable: [], sections: { apt: rows, snap: null } });
    await page.evaluate((reply) => window.__mock.setQuery('reports.generate', reply), long);
    await h.pick(page, 'Report type', 'Installed software', { exact: true });
    await page.getByRole('button', { name: 'Generate' }).click();
    const table = page.locator('[data-total-rows="100"]');
    await table.waitFor();
    const drawn = () => table.locator('tbody tr:not([data-spacer])').count();
    const first = await drawn();
    expect(first > 0 && first < 100, `${first} of 100 rows drawn at once`);
    await table.locator('.overflow-auto').evaluate((box) => box.scrollTo(0, box.scrollHeight));
    const last = table.getByRole('row').filter({ hasText: 'pkg-99' });
    await last.waitFor();
    await last.getByRole('button', { name: 'All fields' }).click();
    await page.getByRole('dialog').getByText('pkg-99').first().waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  });

  await check('reports: comparing two periods shows avg / max per side', async () => {
    await page.evaluate((reply) => window.__mock.setQuery('reports.generate', reply), fixture('reports.generate@performance'));
    await page.getByRole('tab', { name: 'Historical comparison' }).click();
    await page.getByRole('button', { name: 'Compare' }).click();
    await page.getByText('Last 7d (avg / max)').waitFor();
    await page.locator('[data-total-rows="9"]').waitFor();
  });

  await check('reports: the change history asks per module', async () => {
    await page.getByRole('tab', { name: 'Change history' }).click();
    await page.getByText('No changes recorded.').waitFor();
    await h.pick(page, 'Module', 'cleanup', { exact: true });
    await page.waitForFunction(() => window.__mock.all('query').some((a) => a.name === 'reports.history' && a.args?.module === 'cleanup'));
  });
  await context.close();
}
