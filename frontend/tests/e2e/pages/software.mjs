// Software with fixture replies: applications and their uninstall, the
// install/remove/hold previews, snap and Flatpak lists, the snap details with
// channels and connections, broken packages with their repairs, and history.
const plan = (title) => ({
  title,
  summary: title,
  details: [],
  warnings: [],
  risk: 'medium',
  privileged: true,
  polkit: true,
  confirm_phrase: null,
  commands: [],
  recovery: null,
  undo: null,
});
const KINDS = ['apt_remove', 'apt_install', 'apt_hold', 'snap_connect', 'snap_switch', 'dpkg_configure', 'apt_fix_broken', 'apt_upgrade'];

export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  // The fixture machine has no launchers (nor snapd): two system apps and a snap.
  const apps = fixture('software.apps@launchers');
  const { page, context } = await open({
    page: 'software',
    queries: {
      'software.apps': apps,
      'software.apt': fixture('software.apt'),
      'software.snap': fixture('software.snap@snapd'),
      'software.flatpak': fixture('software.flatpak'),
      'software.details': fixture('software.details@snap'),
      'software.orphans': fixture('software.orphans@broken'),
      'software.failed': fixture('software.failed'),
      'software.history': fixture('software.history'),
      'software.search': envelope([
        { name: 'htop', summary: 'interactive process viewer', version: '3.2.2-2', publisher: '', installed: false, source: 'apt' },
        { name: 'bash', summary: 'GNU Bourne Again SHell', version: '5.2.15-2+b8', publisher: '', installed: true, source: 'apt' },
      ]),
    },
    plans: Object.fromEntries(KINDS.map((k) => [k, plan(`Plan of ${k}`)])),
  });
  const main = page.locator('main');
  const dialog = page.getByRole('dialog');
  const queries = (name) => page.evaluate((n) => window.__mock.all('query').filter((a) => a.name === n).length, name);
  const previewed = () => page.evaluate(() => window.__mock.last('action_preview').action);
  const closeDialog = async () => {
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  };
  const closeAll = async () => {
    const count = () => page.evaluate(() => document.querySelectorAll('[role="dialog"]').length);
    for (let open = await count(); open > 0; open = await count()) {
      await page.keyboard.press('Escape');
      await page.waitForFunction((n) => document.querySelectorAll('[role="dialog"]').length < n, open);
    }
  };
  const tick = (row) => row.getByRole('checkbox', { name: 'Select row' }).click();

  await check('selecting only the snap app keeps "Uninstall selected" disabled and shows the note', async () => {
    const snapRow = main.locator('tbody tr', { hasText: 'Firefox Web Browser' });
    await tick(snapRow);
    const button = main.getByRole('button', { name: /^Uninstall/ });
    expect((await button.textContent()).trim() === 'Uninstall selected', await button.textContent());
    expect(await button.isDisabled(), 'enabled without a system package');
    await main.getByText('Snap and local apps are removed one at a time from their tab.').waitFor();
    await tick(snapRow);
  });
  await h.a11y(page, 'software');
  await h.screenshot(page, 'software');

  await check('"Uninstall {n} selected" previews the system packages; software.apps is fetched again when the task ends', async () => {
    const systemRows = main.locator('tbody tr').filter({ hasNotText: 'Firefox Web Browser' });
    for (let i = 0; i < 2; i++) await tick(systemRows.nth(i));
    await main.getByRole('button', { name: 'Uninstall 2 selected' }).click();
    await dialog.getByText('Plan of apt_remove').first().waitFor();
    const action = await previewed();
    const want = apps.data.filter((r) => r.source === 'system').slice(0, 2).map((r) => r.package);
    expect(JSON.stringify(action) === JSON.stringify({ kind: 'apt_remove', packages: want, purge: false }), JSON.stringify(action));
    const appsBefore = await queries('software.apps');
    await dialog.getByRole('button', { name: /^(Run|Authenticate & run)$/ }).click();
    const task = { id: 't1', title: 'Remove packages', module: 'software', status: 'running', progress: null, stage: '', log: [], started: '2026-12-15T10:00:00Z', finished: null, cancellable: false, result: null, error: null };
    await page.evaluate((t) => window.__mock.emit('task', t), task);
    await page.evaluate((t) => window.__mock.emit('task', { ...t, status: 'success', finished: '2026-12-15T10:00:05Z', result: { verification: { status: 'verified', detail: 'Removed' } } }), task);
    await dialog.getByTestId('task-end').waitFor();
    await page.waitForFunction((n) => window.__mock.all('query').filter((a) => a.name === 'software.apps').length > n, appsBefore);
    await closeAll();
    await main.getByRole('tab', { name: 'APT packages' }).click();
  });

  await check('APT packages: "Remove {n}" and "Update {n}" preview the selected packages', async () => {
    const rows = main.locator('tbody tr');
    await tick(rows.nth(0));
    await tick(rows.nth(1));
    await main.getByRole('button', { name: 'Remove 2' }).click();
    await dialog.getByText('Plan of apt_remove').first().waitFor();
    expect(JSON.stringify(await previewed()) === JSON.stringify({ kind: 'apt_remove', packages: ['bash', 'curl'], purge: false }), JSON.stringify(await previewed()));
    await closeDialog();
    // The maintainer's address is left out of the publisher.
    const publishers = await main.locator('tbody tr td:nth-child(6)').allTextContents();
    expect(publishers.join(',') === 'Ubuntu Developers,Ubuntu Developers', `publishers ${publishers.join(',')}`);
  });

  await check('Find & install: an APT result previews its install; an installed one offers nothing', async () => {
    await main.getByRole('tab', { name: 'Find & install' }).click();
    await main.getByLabel('Search').fill('htop');
    await main.getByRole('button', { name: 'Search' }).click();
    const htop = main.locator('tbody tr', { hasText: 'htop' });
    await htop.getByRole('button', { name: 'Install' }).click();
    await dialog.getByText('Plan of apt_install').first().waitFor();
    expect(JSON.stringify(await previewed()) === JSON.stringify({ kind: 'apt_install', packages: ['htop'] }), JSON.stringify(await previewed()));
    await closeDialog();
    expect((await main.locator('tbody tr', { hasText: 'GNU Bourne' }).getByRole('button').count()) === 0, 'bash offers an action');
  });

  await check('snaps and Flatpak list their rows', async () => {
    await main.getByRole('tab', { name: 'Snaps' }).click();
    await main.locator('tbody tr', { hasText: 'core22' }).waitFor();
    expect((await main.locator('tbody tr').count()) === 2, 'snap rows');
    await main.getByRole('tab', { name: 'Flatpak' }).click();
    await main.locator('tbody tr', { hasText: 'org.gnome.Platform' }).waitFor();
    const refs = await main.locator('tbody tr').allInnerTexts();
    for (const name of ['org.mozilla.firefox', 'org.example.App', 'org.gnome.Platform'])
      expect(refs.filter((r) => r.includes(name)).length === 1, `${name} in ${refs.join(' / ')}`);
  });

  await check('snap details: connections that revoke and allow, channels with versions', async () => {
    await main.getByRole('tab', { name: 'Snaps' }).click();
    await main.locator('tbody tr', { hasText: 'firefox' }).first().click();
    await dialog.getByText('Permissions (interfaces)').waitFor();
    const connections = dialog.locator('tbody tr').filter({ hasText: 'firefox:' });
    const labels = await connections.evaluateAll((trs) => trs.map((tr) => tr.innerText.replace(/\s+/g, ' ').trim()));
    expect(labels.length === 2 && /camera.*Revoke/.test(labels[0]) && /removable-media.*Allow/.test(labels[1]), labels.join(' / '));
    await dialog.getByRole('combobox', { name: 'Channel' }).click();
    const options = await page.getByRole('option').allTextContents();
    expect(options.join(',') === 'Switch channel…,latest/stable (133.0.3-1),latest/candidate (134.0-1),esr/stable (128.5.1esr-1)', options.join(','));
    await page.getByRole('option', { name: 'latest/candidate (134.0-1)' }).click();
    await dialog.getByRole('button', { name: 'Switch' }).click();
    await page.getByRole('dialog').filter({ hasText: 'Plan of snap_switch' }).waitFor();
    expect(JSON.stringify(await previewed()) === JSON.stringify({ kind: 'snap_switch', name: 'firefox', channel: 'latest/candidate' }), JSON.stringify(await previewed()));
    await closeAll();
  });

  await check('APT details: "Hold version" previews the hold', async () => {
    await page.evaluate((reply) => window.__mock.setQuery('software.details', reply), fixture('software.details@apt'));
    await main.getByRole('tab', { name: 'APT packages' }).click();
    await main.locator('tbody tr').first().click();
    await dialog.getByRole('button', { name: 'Hold version' }).click();
    await page.getByRole('dialog').filter({ hasText: 'Plan of apt_hold' }).waitFor();
    const name = fixture('software.details@apt').data.name;
    expect(JSON.stringify(await previewed()) === JSON.stringify({ kind: 'apt_hold', package: name, hold: true }), JSON.stringify(await previewed()));
    await closeAll();
  });

  await check('broken dependencies: the audit shows and both repairs preview their kinds', async () => {
    await main.getByRole('tab', { name: 'Dependencies & repair' }).click();
    await main.getByText('only half configured').waitFor();
    for (const [label, kind] of [
      ['Finish interrupted installs', 'dpkg_configure'],
      ['Repair dependencies', 'apt_fix_broken'],
    ]) {
      await main.getByRole('button', { name: label }).click();
      await dialog.getByText(`Plan of ${kind}`).first().waitFor();
      expect((await previewed()).kind === kind, JSON.stringify(await previewed()));
      await closeDialog();
    }
    expect((await main.getByText('Removed packages with leftover configuration (0)').count()) === 1, 'residual heading');
  });

  await check('history: a failed transaction carries the badge and its dialog the error line', async () => {
    await main.getByRole('tab', { name: 'History' }).click();
    await main.getByText('Snap history: snap is not installed. Install with: sudo apt install snapd').waitFor();
    const failed = main.locator('tbody tr', { hasText: 'libfoo1' });
    await failed.getByText('failed').waitFor();
    expect((await main.locator('tbody tr').getByText('failed', { exact: true }).count()) === 1, 'a transaction without an error is marked failed');
    await failed.click();
    const info = page.getByRole('alertdialog').or(page.getByRole('dialog'));
    await info.getByText('Transaction 2025-12-31  18:02:01').waitFor();
    const body = await info.innerText();
    for (const line of ['Installed: libfoo1:amd64 (1.2-3)', 'Upgraded: none', 'Removed: oldpkg:amd64 (0.9-1)', 'Error: Sub-process /usr/bin/dpkg returned an error code (1)'])
      expect(body.includes(line), `missing "${line}" in ${body}`);
  });
  await context.close();

  // Sizes dpkg-query could not give read "—" with the reason, never "0 B".
  {
    const why = 'Package sizes and versions unknown: dpkg-query exited with code 2';
    const rows = apps.data.map((r) => (r.source === 'system' ? { ...r, size: null, version: '' } : r));
    const { page, context } = await h.open({ page: 'software', queries: { 'software.apps': h.envelope(rows, 'partial', why) } });
    await h.check('software: unknown application sizes read "—" under the reason', async () => {
      await page.getByText(why).waitFor();
      const system = rows.find((r) => r.source === 'system');
      const row = page.locator('tbody tr', { hasText: system.name }).first();
      await row.waitFor();
      h.expect(!(await row.innerText()).includes('0 B'), `no "0 B": ${await row.innerText()}`);
      h.expect((await row.innerText()).includes('—'), 'a dash for the size');
    });
    await context.close();
  }

  // Without snap: the history says so; the snap list is unknown, not "No items".
  {
    const { page, context } = await open({ page: 'software', queries: { 'software.history': fixture('software.history@no-snap') } });
    const main = page.locator('main');
    await check('history without snap: the reason, and the snap list unknown', async () => {
      await main.getByRole('tab', { name: 'History' }).click();
      await main.getByText('Snap history: snap is not installed. Install with: sudo apt install snapd').waitFor();
      await main.getByRole('tab', { name: 'Snap', exact: true }).click();
      await main.getByText('Unknown: this list could not be read.').waitFor();
    });
    await context.close();
  }
}
