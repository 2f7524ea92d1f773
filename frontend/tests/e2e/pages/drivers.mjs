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
        'drivers.list': fixture('drivers.list'),
        'drivers.bios': fixture('drivers.bios'),
        'drivers.modules': fixture('drivers.modules'),
        'drivers.module_info': fixture('drivers.module_info'),
        'drivers.firmware': fixture('drivers.firmware@fwupd'),
        'drivers.firmware_history': fixture('drivers.firmware_history@fwupd'),
        'updates.firmware': fixture('updates.firmware@drivers'),
      },
      plans: { module_load: plan('Load kernel module'), module_unload: plan('Unload kernel module') },
    });
    await check('installed drivers: a missing driver, one not needed, the Wi-Fi filter, a printer', async () => {
      const table = page.locator('[data-total-rows]').first();
      await page.getByText('Alder Lake-P GT2 [Iris Xe Graphics] [46a6]').waitFor();
      expect((await table.getAttribute('data-total-rows')) === '6', 'every PCI row at first');
      const driverOf = (device) => page.getByRole('row').filter({ hasText: device });
      expect((await driverOf('RTS522A PCI Express Card Reader').getByText('none', { exact: true }).count()) === 1, 'no driver bound');
      expect((await driverOf('Host Bridge/DRAM Registers').getByText('not needed', { exact: true }).count()) === 1, 'a bridge needs none');
      expect((await driverOf('Office_Laser').innerText()).includes('ipp://192.168.1.40/ipp/print'), 'the printer and its connection');
      await h.pick(page, 'Device kind', 'Wi-Fi');
      await page.waitForFunction(() => document.querySelector('[data-total-rows]')?.getAttribute('data-total-rows') === '1');
      expect(await page.getByText('Alder Lake-P PCH CNVi WiFi [51f0]').isVisible(), 'only the Wi-Fi row');
    });
    await check('modules: taint flags, DKMS, the critical badge and why Unload is blocked', async () => {
      await page.getByRole('tab', { name: 'Kernel modules' }).click();
      await page.getByText('Kernel taint: proprietary module, out-of-tree module, unsigned module').waitFor();
      expect(await page.getByText('zfs/2.2.2, 6.8.0-45-generic, x86_64: installed').isVisible(), 'the dkms status');
      const row = (name) => page.getByRole('row').filter({ has: page.getByRole('cell', { name, exact: true }) });
      const unload = (name) => row(name).getByRole('button', { name: 'Unload' });
      // i915 is both protected and in use: protection is what the title says.
      for (const name of ['e1000e', 'i915']) {
        expect((await unload(name).getAttribute('title')) === 'Critical driver — unloading blocked', `${name}: protected title`);
        expect(await unload(name).isDisabled(), `${name}: protected is disabled`);
      }
      expect((await unload('cfg80211').getAttribute('title')) === 'In use', 'in-use title');
      expect(await unload('cfg80211').isDisabled(), 'in use is disabled');
      expect(await unload('wireguard').isEnabled(), 'a free module can be unloaded');
      expect((await row('e1000e').getByText('critical').count()) === 1, 'the critical badge');
      expect((await row('wireguard').getByText('critical').count()) === 0, 'no critical badge on a free module');
      expect(await page.getByText('Blacklisted: nouveau').isVisible(), 'the blacklist');
    });
    await check('Unload and Load preview their actions', async () => {
      const row = page.getByRole('row').filter({ has: page.getByRole('cell', { name: 'wireguard', exact: true }) });
      await row.getByRole('button', { name: 'Unload' }).click();
      await page.getByRole('dialog').getByText('Unload kernel module').first().waitFor();
      let sent = await page.evaluate(() => window.__mock.last('action_preview'));
      expect(sent?.action?.kind === 'module_unload' && sent.action.module === 'wireguard', `sent ${JSON.stringify(sent)}`);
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
      await page.getByRole('cell', { name: 'e1000e', exact: true }).click();
      const dialog = page.getByRole('dialog', { name: 'Kernel module e1000e' });
      await dialog.getByText('Intel(R) PRO/1000 Network Driver').waitFor();
      expect(await dialog.getByText('Linux kernel (Ubuntu)').isVisible(), 'where the module comes from');
      expect(await dialog.getByText('unsigned / not reported').isVisible(), 'an unsigned module');
      await page.keyboard.press('Escape');
    });
    await check('firmware: flags that matter, updatable badge, newest release, failed history', async () => {
      await page.getByRole('tab', { name: 'Firmware' }).click();
      await page.getByText('internal, require-ac, needs-reboot').waitFor();
      expect(await page.getByText('N32ET86W (1.62 )', { exact: false }).isVisible(), 'the BIOS version');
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
    const { page, context } = await open({
      page: 'drivers',
      // The fixture machine has a printer and no Bluetooth adapter.
      queries: { 'drivers.list': fixture('drivers.list@bluetooth-no-printers'), 'drivers.modules': fixture('drivers.modules@noproc') },
    });
    await check('no printers and the Bluetooth adapter\'s driver', async () => {
      await page.getByText('No printers configured.').waitFor();
      expect(await page.getByText('hci0: btusb').isVisible(), 'the Bluetooth driver');
    });
    await check('an unreadable module list shows its reason, not an empty table', async () => {
      await page.getByRole('tab', { name: 'Kernel modules' }).click();
      await page.getByText('/proc/modules', { exact: false }).first().waitFor();
      expect((await page.getByRole('columnheader', { name: 'Module' }).count()) === 0, 'no module table');
    });
    await context.close();
  }
}
