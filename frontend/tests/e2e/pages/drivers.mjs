// Drivers & Firmware with fixture replies: modules protected and in use with
// taint flags and DKMS, the module dialog, firmware devices, updates and
// history, the module actions' previews and the unreadable module list.
const plan = (title) => ({ title, summary: title, details: [], warnings: [], risk: 'medium', privileged: true, steps: [] });

export default async function (h) {
  const { open, check, expect, fixture } = h;
  {
    const { page, context } = await open({
      page: 'drivers',
      queries: {
        'drivers.list': fixture('drivers.list@recorded'),
        'drivers.bios': fixture('drivers.bios@recorded'),
        'drivers.modules': fixture('drivers.modules@recorded'),
        'drivers.module_info': fixture('drivers.module_info@recorded'),
        'drivers.firmware': fixture('drivers.firmware'),
        'drivers.firmware_history': fixture('drivers.firmware_history'),
        'updates.firmware': fixture('updates.firmware@drivers'),
      },
      plans: { module_load: plan('Load kernel module'), module_unload: plan('Unload kernel module') },
    });
    await check('installed drivers: a missing driver, the Wi-Fi filter, no printers', async () => {
      const table = page.locator('[data-total-rows]').first();
      await page.getByText('Alder Lake-P GT2').waitFor();
      expect((await table.getAttribute('data-total-rows')) === '4', 'every PCI row at first');
      expect((await page.getByRole('row').filter({ hasText: 'RTL8111/8168' }).getByText('none', { exact: true }).count()) === 1, 'no driver bound');
      await h.pick(page, 'Device kind', 'Wi-Fi');
      await page.waitForFunction(() => document.querySelector('[data-total-rows]')?.getAttribute('data-total-rows') === '1');
      expect(await page.getByText('Alder Lake-P PCH CNVi WiFi').isVisible(), 'only the Wi-Fi row');
      expect(await page.getByText('No printers configured.').isVisible(), 'no printers');
      expect(await page.getByText('hci0: btusb').isVisible(), 'the Bluetooth driver');
    });
    await check('modules: taint flags, DKMS, the critical badge and why Unload is blocked', async () => {
      await page.getByRole('tab', { name: 'Kernel modules' }).click();
      await page.getByText('Kernel taint: proprietary module, out-of-tree module, unsigned module').waitFor();
      expect(await page.getByText('nvidia/550.120, 6.8.0-49-generic, x86_64: installed').isVisible(), 'the dkms status');
      const row = (name) => page.getByRole('row').filter({ has: page.getByRole('cell', { name, exact: true }) });
      const unload = (name) => row(name).getByRole('button', { name: 'Unload' });
      expect((await unload('ext4').getAttribute('title')) === 'Critical driver — unloading blocked', 'protected title');
      expect(await unload('ext4').isDisabled(), 'protected is disabled');
      expect((await unload('nvidia').getAttribute('title')) === 'In use', 'in-use title');
      expect(await unload('nvidia').isDisabled(), 'in use is disabled');
      expect(await unload('snd_seq_dummy').isEnabled(), 'a free module can be unloaded');
      expect((await row('ext4').getByText('critical').count()) === 1, 'the critical badge');
      expect(await page.getByText('Blacklisted: nouveau').isVisible(), 'the blacklist');
    });
    await check('Unload and Load preview their actions', async () => {
      const row = page.getByRole('row').filter({ has: page.getByRole('cell', { name: 'snd_seq_dummy', exact: true }) });
      await row.getByRole('button', { name: 'Unload' }).click();
      await page.getByRole('dialog').getByText('Unload kernel module').first().waitFor();
      let sent = await page.evaluate(() => window.__mock.last('action_preview'));
      expect(sent?.action?.kind === 'module_unload' && sent.action.module === 'snd_seq_dummy', `sent ${JSON.stringify(sent)}`);
      await page.keyboard.press('Escape');
      const load = page.getByRole('button', { name: 'Load module' });
      expect(await load.isDisabled(), 'Load is disabled while the box is empty');
      await page.getByLabel('Module to load').fill('vfio_pci');
      await load.click();
      await page.getByRole('dialog').getByText('Load kernel module').first().waitFor();
      sent = await page.evaluate(() => window.__mock.last('action_preview'));
      expect(sent?.action?.kind === 'module_load' && sent.action.module === 'vfio_pci', `sent ${JSON.stringify(sent)}`);
      await page.keyboard.press('Escape');
    });
    await check('a row opens the module dialog', async () => {
      await page.getByRole('cell', { name: 'nvidia', exact: true }).click();
      const dialog = page.getByRole('dialog', { name: 'Kernel module nvidia' });
      await dialog.getByText('NVIDIA GPU driver').waitFor();
      expect(await dialog.getByText('unsigned / not reported').isVisible(), 'an unsigned module');
      await page.keyboard.press('Escape');
    });
    await check('firmware: flags that matter, updatable badge, newest release, failed history', async () => {
      await page.getByRole('tab', { name: 'Firmware' }).click();
      await page.getByText('internal, require-ac, needs-reboot').waitFor();
      expect(await page.getByText('377', { exact: true }).isVisible(), 'the newest release');
      expect(await page.getByRole('button', { name: 'Install…' }).isVisible(), 'the install action');
      expect(await page.getByText('restart required').isVisible(), 'a history entry needing a restart');
      expect(await page.getByText('1 firmware update failed — see errors above.').isVisible(), 'the failed notice');
    });
    await h.a11y(page, 'drivers');
    await h.screenshot(page, 'drivers');
    await context.close();
  }
  {
    const { page, context } = await open({ page: 'drivers', queries: { 'drivers.list': fixture('drivers.list@recorded'), 'drivers.modules': fixture('drivers.modules@noproc') } });
    await check('an unreadable module list shows its reason, not an empty table', async () => {
      await page.getByRole('tab', { name: 'Kernel modules' }).click();
      await page.getByText('/proc/modules', { exact: false }).first().waitFor();
      expect((await page.getByRole('columnheader', { name: 'Module' }).count()) === 0, 'no module table');
    });
    await context.close();
  }
}
