// Backup & Recovery with fixture replies: status, jobs, the restore choices
// and the job editor. Real runs and restores are the real-window check's.
const plan = (title) => ({ title, summary: title, details: [], warnings: [], risk: 'low', privileged: false, steps: [{ label: title }], confirm_phrase: null });

export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const queries = {};
  for (const name of [
    'backup.status',
    'backup.checklist',
    'backup.storage',
    'backup.jobs',
    'backup.snapshots@destination',
    'backup.browse@snapshot',
    'backup.tools',
    'backup.destinations',
    'backup.recovery_media',
    'backup.history',
  ])
    queries[name.replace(/@.*$/, '')] = fixture(name);
  queries['backup.delete_job'] = envelope({ deleted: 'home-2', note: 'kept' });
  const { page, context } = await open({
    page: 'backup',
    queries,
    plans: { backup_restore: plan('Restore'), backup_run: plan('Back up'), backup_verify: plan('Verify') },
  });
  const main = page.locator('main');
  const tab = (name) => page.getByRole('tab', { name, exact: true }).click();
  const row = (text) => page.locator('tr', { hasText: text }).first();
  const choose = (label, option) => h.pick(page, label, option);

  await check('status: no failure reads "none" without the destructive colour, an undecidable item "unknown"', async () => {
    await page.getByText('Disaster recovery checklist').waitFor();
    const tile = main.locator('.surface', { hasText: 'Last failure' }).first();
    const value = tile.getByText('none', { exact: true });
    expect((await value.getAttribute('class')).includes('text-destructive') === false, 'not destructive');
    const item = main.locator('li', { hasText: 'Ubuntu live USB available for recovery' });
    expect((await item.innerText()).toLowerCase().includes('unknown'), 'unknown badge');
    expect((await item.innerText()).includes('(confirm manually)'), 'manual item');
    const done = await main.locator('li', { hasText: 'A copy is on a separate drive or network location' }).innerText();
    expect(!done.toLowerCase().includes('unknown') && !done.includes('(confirm manually)'), done);
  });

  await check('jobs: a disabled job shows the badge in place of its schedule, a missing drive "not connected"', async () => {
    await tab('Backup jobs');
    await row('Documents').waitFor();
    const home = (await row('Home').innerText()).toLowerCase();
    expect(home.includes('disabled') && !home.includes('weekly sun'), home);
    expect((await row('Documents').innerText()).toLowerCase().includes('not connected'), 'not connected');
    expect((await row('Home').innerText()).includes('never'), 'never succeeded');
    const docs = (await row('Documents').innerText()).toLowerCase();
    expect(docs.includes('daily 21:00') && !docs.includes('disabled') && !docs.includes('never'), docs);
  });

  await check('deleting a job asks, keeps the data and refreshes the list', async () => {
    const before = await page.evaluate(() => window.__mock.count('query'));
    await row('Home').getByRole('button', { name: 'Delete job' }).click();
    const dialog = page.getByRole('alertdialog').or(page.getByRole('dialog'));
    await dialog.getByText('Delete job "Home"?').waitFor();
    await dialog.getByRole('button', { name: 'Delete job' }).click();
    await page.getByText('Backup job deleted').waitFor();
    const sent = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'backup.delete_job'));
    expect(sent.length === 1 && sent[0].args.id === 'home-2', JSON.stringify(sent));
    expect((await page.evaluate(() => window.__mock.count('query'))) > before + 1, 'jobs refetched');
  });

  await check('the job editor starts with the defaults and warns about a cloud remote without restic', async () => {
    await page.getByRole('button', { name: 'New backup job' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('New backup job').waitFor();
    expect((await dialog.getByLabel(/^Schedule/).inputValue()) === 'daily 21:00', 'schedule');
    expect((await dialog.getByLabel('keep_last').inputValue()) === '10', 'keep_last');
    await choose('Engine', 'tar archives (+ zstd compression, optional GPG encryption)');
    await choose('Detected destinations', '☁ gdrive (rclone cloud remote)');
    await dialog.getByText('Cloud destinations need the restic engine (encrypted before upload).').waitFor();
    expect((await dialog.getByRole('option').count()) === 0, 'list closed');
    await page.getByRole('combobox', { name: 'Engine' }).click();
    expect(await page.getByRole('option', { name: /restic .* not installed/ }).isDisabled(), 'restic not installed');
    await page.keyboard.press('Escape');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  await check('restore: job, then point, then target; nothing selected restores the complete set', async () => {
    await tab('Restore');
    await main.getByText('Restore from a backup').waitFor();
    await choose('Backup job', 'Documents');
    await main.getByText('Choose a recovery point').waitFor();
    await choose('Recovery point', /2026-12-14T21-00-05 \(full\)/);
    await row('a.txt').waitFor();
    const button = main.getByRole('button', { name: 'Restore complete set' });
    expect(await button.isDisabled(), 'disabled until a target is set');
    await main.getByLabel('Restore target').fill('/home/ana/restored');
    await main.getByRole('button', { name: 'Set target' }).click();
    await main.getByText('Target: /home/ana/restored').waitFor();
    await button.click();
    await page.getByRole('dialog').waitFor();
    const sent = await page.evaluate(() => window.__mock.last('action_preview'));
    expect(
      JSON.stringify(sent?.action) ===
        JSON.stringify({ kind: 'backup_restore', job_id: 'docs-1', snapshot: '2026-12-14T21-00-05', paths: [], target: '/home/ana/restored' }),
      JSON.stringify(sent),
    );
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await row('a.txt').getByRole('checkbox', { name: 'Select row' }).click();
    await main.getByRole('button', { name: 'Restore 1 item' }).waitFor();
  });

  await check('choosing another job clears the recovery point', async () => {
    await choose('Backup job', 'Home');
    await main.getByText('Choose a recovery point').waitFor();
    expect((await main.getByText('a.txt').count()) === 0, 'old preview gone');
  });

  await check('system: Timeshift missing, engines as the tools say', async () => {
    await tab('System & recovery');
    await main.getByText('Timeshift is not installed (sudo apt install timeshift).').waitFor();
    const engines = await main.locator('section', { hasText: 'Available engines' }).innerText();
    // tar is there, zstd is not: the pair is not.
    expect(/rsync\s*Yes/i.test(engines) && /restic\s*No/i.test(engines) && /tar \+ zstd\s*No/i.test(engines), engines);
    // Its own card: it may answer after the Timeshift one.
    await main.getByText('Installed tools: none').waitFor();
    const media = main.locator('section', { hasText: 'Bootable recovery media' });
    const stored = fixture('backup.recovery_media');
    expect(await media.getByText(stored._availability.reason).isVisible(), 'the partial reason');
    for (const step of stored.data.steps) expect(await media.getByText(step).isVisible(), step);
  });

  await check('history lists the runs', async () => {
    await tab('History');
    await row('Documents').waitFor();
    expect((await row('Documents').innerText()).includes('106.3 KB'), 'size');
  });

  await h.a11y(page, 'backup');
  await h.screenshot(page, 'backup');
  await context.close();
}
