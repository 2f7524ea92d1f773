// System Settings: every tab from fixture replies, snapshots and compare.
export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const lastQuery = (page, name) => page.evaluate((n) => window.__mock.all('query').filter((a) => a.name === n).at(-1), name);
  const { page, context } = await open({
    page: 'settings',
    queries: {
      'settings.system': fixture('settings.system'),
      'settings.timezones': fixture('settings.timezones'),
      'settings.locales': fixture('settings.locales'),
      'settings.panels': fixture('settings.panels@no-package'),
      'settings.validation': fixture('settings.validation'),
      // The fixture machine runs no desktop session: nothing answers for GNOME's settings.
      'settings.desktop': fixture('settings.desktop@gnome-session'),
      'settings.boot': fixture('settings.boot'),
      'settings.kernel_params': fixture('settings.kernel_params'),
      'settings.systemd': fixture('settings.systemd'),
      'settings.environment': fixture('settings.environment@session'),
      'software.repos': fixture('software.repos@settings'),
      'settings.config_snapshots': envelope([]),
      'settings.config_snapshot': envelope({ id: '20261215-090000', files: 31 }),
      'settings.config_compare': envelope({ a: '20261215-090000', b: 'current', changes: [], dconf_diff: null, restore: 'Restore by copying files back.' }),
    },
  });

  await check('settings: the general tab shows the host and the time actions', async () => {
    const host = page.locator('main').getByText('Static hostname').locator('..');
    await host.waitFor();
    expect((await host.innerText()).includes('fixture'), await host.innerText());
    await page.locator('main').getByText('Ubuntu 24.04.1 LTS', { exact: true }).waitFor();
    await page.getByRole('button', { name: / network time$/ }).waitFor();
  });

  // Each tab with a text of the fixture machine's reply it must show.
  const shows = {
    'Settings shortcuts': null,
    Validation: 'No nameserver in /etc/resolv.conf',
    Desktop: 'Cantarell 11',
    'Boot & GRUB': 'UEFI',
    Kernel: 'kernel.yama.ptrace_scope',
    'systemd, swap & mounts': 'UUID=1111-2222',
    Environment: null,
    'Package sources': null,
  };
  for (const [tab, text] of Object.entries(shows)) {
    await check(`settings: the ${tab} tab draws`, async () => {
      await page.getByRole('tab', { name: tab }).click();
      await page.waitForFunction(() => !document.querySelector('[aria-label="Loading"]'));
      if (text) await page.locator('main').getByText(text, { exact: true }).first().waitFor();
      expect((await page.getByRole('alert').count()) === 0, `${tab} shows an error`);
      await h.a11y(page, `settings-${tab}`);
    });
  }

  await check('settings: no raw value reaches the text (locale formats, gsettings quotes, the swaps header, the journal sentence)', async () => {
    await page.getByRole('tab', { name: 'General' }).click();
    await page.getByText('Date format: 12/31/26', { exact: false }).waitFor();
    const general = await page.locator('main').innerText();
    expect(!/d_fmt|decimal_point=/.test(general), 'a locale key on the General tab');
    await page.getByRole('tab', { name: 'Desktop' }).click();
    await page.getByText('Cantarell 11', { exact: true }).waitFor();
    expect(!(await page.locator('main').innerText()).includes("'"), 'a quoted gsettings value on the Desktop tab');
    await page.getByRole('tab', { name: 'systemd, swap & mounts' }).click();
    await page.getByText('No swap in use').waitFor();
    await page.locator('main').getByText('8.0 MB', { exact: true }).waitFor();
    const systemd = await page.locator('main').innerText();
    expect(!systemd.includes('Filename') && !systemd.includes('8.0M') && !systemd.includes('take up'), 'the /proc/swaps header or journalctl\'s sentence shown');
  });

  await check('settings: take a snapshot, then compare it with the current state', async () => {
    await page.getByRole('tab', { name: 'Snapshots & compare' }).click();
    await page.evaluate(() => window.__mock.setQuery('settings.config_snapshots', { _availability: { status: 'available' }, data: ['20261215-090000'], collected_at: '' }));
    await page.getByRole('button', { name: 'Take snapshot now' }).click();
    await page.getByText('Saved snapshot 20261215-090000 (31 files).').waitFor();
    await h.pick(page, 'Snapshot A', '20261215-090000');
    await page.getByText(/0 file changes$/).waitFor();
    const { args } = await lastQuery(page, 'settings.config_compare');
    expect(args.b === 'current', `compare sent ${JSON.stringify(args)}`);
  });

  await h.a11y(page, 'settings');
  await h.screenshot(page, 'settings');
  await context.close();
}
