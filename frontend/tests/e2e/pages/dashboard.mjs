// The Dashboard with fixture replies and fake metrics events: the health
// pill, the battery tile, the stale mark and a machine without a service
// manager.
const sample = (over = {}) => ({
  ts: Date.now(),
  cpu: 23.4,
  per_core: [20, 26.8],
  freq_mhz: [2400, 2600],
  load: [0.52, 0.4, 0.33],
  cpu_temp: 51,
  mem_used: 3 * 1024 ** 3,
  mem_total: 8 * 1024 ** 3,
  mem_available: 5 * 1024 ** 3,
  mem_cached: 1024 ** 3,
  mem_buffers: 64 * 1024 ** 2,
  swap_used: 0,
  swap_total: 0,
  psi_mem: 0.1,
  net_rx_bps: 2048,
  net_tx_bps: 512,
  disk_read_bps: 4096,
  disk_write_bps: 8192,
  disks: [{ name: 'vda', util: 3 }],
  ifaces: [{ name: 'eth0', rx_total: 1e6, tx_total: 2e5 }, { name: 'lo', rx_total: 1, tx_total: 1 }],
  gpu: [],
  temps: [],
  battery: null,
  on_ac: null,
  ...over,
});

export default async function (h) {
  const { open, check, expect, fixture, envelope } = h;
  const warn = (text) => ({ module: 'storage', severity: 'warning', text });
  const threeWarnings = envelope({ ...fixture('system.summary').data, recommendations: [warn('a'), warn('b'), warn('c')] });

  {
    const { page, context } = await open({
      page: 'dashboard',
      queries: {
        'system.overview': fixture('system.overview@dashboard'),
        'system.summary': threeWarnings,
        'storage.usage': fixture('storage.usage@dashboard'),
      },
    });
    const tile = (label) => page.getByTestId(`tile-${label}`);

    await check('three warnings read "3 items need attention"; the services line counts the units of the reply', async () => {
      await page.getByTestId('health-pill').filter({ hasText: '3 items need attention' }).waitFor();
      const line = await page.getByTestId('services-line').textContent();
      expect(/· 3 running services of 5$/.test(line), line);
    });

    await check('a battery at 14 % takes the fourth tile, in red', async () => {
      await page.evaluate((s) => window.__mock.emit('metrics', s), sample({ battery: { present: true, status: 'Discharging', percent: 14, power_w: 9.5 } }));
      await tile('Battery').waitFor();
      expect((await tile('Network').count()) === 0, 'no Network tile beside a battery');
      const cls = await tile('Battery').getByTestId('tile-value').getAttribute('class');
      expect(cls.includes('text-destructive'), `14 % is red: ${cls}`);
      await page.evaluate((s) => window.__mock.emit('metrics', s), sample({ battery: { present: true, status: 'Discharging', percent: 15, power_w: 9.5 } }));
      await page.waitForFunction(() => document.querySelector('[data-testid="tile-Battery"] [data-testid="tile-value"]')?.textContent === '15%');
      const cls15 = await tile('Battery').getByTestId('tile-value').getAttribute('class');
      expect(!cls15.includes('text-destructive'), '15 % is not red');
    });

    await check('15 s without a metrics event shows the stale mark', async () => {
      expect((await page.getByText(/^Stale · /).count()) === 0, 'fresh at first');
      await page.clock.fastForward(16_000);
      await page.getByText(/Stale · Updated/).waitFor();
    });

    await check('the editor hides a widget and saves the whole dashboard', async () => {
      await page.getByRole('button', { name: 'Customize' }).click();
      const before = await page.evaluate(() => window.__mock.count('query'));
      const gpuRow = page.getByTestId('widget-row').filter({ hasText: /^GPU/ });
      await gpuRow.getByRole('button', { name: 'Hide' }).click();
      await page.waitForFunction((n) => window.__mock.all('query').slice(n).some((a) => a.name === 'app.save_prefs'), before);
      const saved = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'app.save_prefs').at(-1).args.prefs);
      const widgets = saved.dashboard?.widgets ?? [];
      expect(widgets.length === 14, `all fourteen saved: ${widgets.length}`);
      expect(widgets.find((w) => w.id === 'gpu')?.visible === false, 'gpu hidden');
      await gpuRow.getByRole('button', { name: 'Show' }).waitFor();
      expect((await page.locator('[data-widget="gpu"]').count()) === 0, 'gpu left the grid');
    });

    await h.a11y(page, 'dashboard');
    await h.screenshot(page, 'dashboard');
    await context.close();
  }

  {
    // No service manager to ask: the fixture machine has one.
    const { page, context } = await open({
      page: 'dashboard',
      queries: {
        'system.overview': fixture('system.overview@dashboard'),
        'system.summary': fixture('system.summary@no-service-manager'),
        'storage.usage': fixture('storage.usage@dashboard'),
      },
    });
    await check('without a service manager: "—" and "Partially checked"', async () => {
      await page.getByTestId('health-pill').filter({ hasText: 'Partially checked' }).waitFor();
      const line = await page.getByTestId('services-line').textContent();
      expect(/· — running services of —$/.test(line), line);
      expect((await page.getByText('No failed services').count()) === 0, 'no all-clear');
      expect((await page.getByText('All systems healthy').count()) === 0, 'not healthy');
    });
    await context.close();
  }
}
