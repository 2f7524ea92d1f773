// Cleanup: from the scan to the cleanup_user preview, which names the
// exclusions, and the refresh of the scan and the history after the task.
const PLAN = {
  title: 'Clean user caches and temporary files',
  summary: 'Delete only the selected, regenerable categories. Documents and application data are never touched.',
  details: [
    'Thumbnail cache — 0 B in 0 items',
    'Estimated reclaimable: 0 B',
    'Excluded paths from Settings → Cleanup exclusions are skipped.',
  ],
  warnings: [],
  risk: 'low',
  privileged: false,
  polkit: false,
  confirm_phrase: null,
  commands: [],
};

const task = (status, over = {}) => ({
  id: 't1',
  title: PLAN.title,
  module: 'cleanup',
  status,
  progress: status === 'running' ? 10 : 100,
  stage: status === 'running' ? 'Running' : 'Done',
  log: [],
  started: '2025-03-01T10:00:00+01:00',
  finished: status === 'running' ? null : '2025-03-01T10:00:04+01:00',
  cancellable: false,
  result: status === 'running' ? null : { output: { freed: 157286400 }, verification: { status: 'verified', detail: 'Freed 150.0 MB' } },
  error: null,
  ...over,
});

export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const { page, context } = await open({
    page: 'cleanup',
    queries: {
      'cleanup.scan': fixture('cleanup.scan'),
      'cleanup.history': envelope([]),
      'cleanup.exclusions': envelope(['/home/ana/.cache/keep']),
    },
    plans: { cleanup_user: PLAN },
  });
  const count = (name) => page.evaluate((n) => window.__mock.all('query').filter((a) => a.name === n).length, name);

  await check('cleanup: a chosen user category goes to its preview with the exclusions, then scan and history refresh', async () => {
    await page.locator('tr', { hasText: 'Thumbnail cache' }).getByRole('checkbox').click();
    await page.locator('tr', { hasText: 'APT package cache' }).getByRole('checkbox').click();
    const selected = await page.locator('[data-help="Selected"]').innerText();
    expect(selected.includes('4.7 KB'), `the Selected tile adds 0 B and 4808 B: ${selected}`);
    await page.getByRole('button', { name: 'Clean 1 system category (admin)' }).waitFor();
    await page.getByRole('button', { name: 'Clean 1 user category' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Excluded paths from Settings → Cleanup exclusions are skipped.').waitFor();
    const previewed = await page.evaluate(() => window.__mock.last('action_preview'));
    expect(JSON.stringify(previewed.action) === JSON.stringify({ kind: 'cleanup_user', categories: ['thumbnails'] }), JSON.stringify(previewed.action));
    await dialog.getByRole('button', { name: 'Run', exact: true }).click();
    const scans = await count('cleanup.scan');
    await page.evaluate((t) => window.__mock.emit('task', t), task('running'));
    await page.evaluate((t) => window.__mock.emit('task', t), task('success'));
    await dialog.getByTestId('task-end').getByText('Completed and verified').waitFor();
    await page.waitForFunction((n) => window.__mock.all('query').filter((a) => a.name === 'cleanup.scan').length > n, scans);
    await dialog.getByRole('button', { name: 'Close' }).first().click();
    await page.getByRole('tab', { name: 'History' }).click();
    await page.getByText('No cleanups yet.').waitFor();
  });

  await check('cleanup: exclusions show the stored paths', async () => {
    await page.getByRole('tab', { name: 'Exclusions' }).click();
    expect((await page.getByLabel('Cleanup exclusions').inputValue()) === '/home/ana/.cache/keep', 'stored exclusions not shown');
  });
  await h.a11y(page, 'cleanup');
  await page.getByRole('tab', { name: 'Scan & clean' }).click();
  await h.screenshot(page, 'cleanup');
  await context.close();
}
