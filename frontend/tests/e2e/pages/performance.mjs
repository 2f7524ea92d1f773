// The Performance page with fixture replies and fake metrics events.
export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const compare = envelope({
    before: 'Before change',
    after: 'now',
    rows: [
      { metric: 'CPU %', before: 10, after: 11.2345, change: 1.2345, pct: 12.345 },
      { metric: 'Memory used', before: 100, after: 96, change: -4, pct: -4 },
      { metric: 'Temperature', before: null, after: 50, change: null, pct: null },
    ],
  });
  const { page, context } = await open({
    page: 'performance',
    queries: {
      'processes.top': fixture('processes.top'),
      'performance.marks': envelope([{ id: 'm1', label: 'Before change', ts: '2026-12-15T09:00:00+00:00', metrics: {}, samples: 60 }]),
      'performance.compare': compare,
      'metrics.history': envelope({ resolution: 'minute', points: [], complete: false, note: '' }),
      'power.profiles': envelope({ active: 'balanced', available: ['power-saver', 'balanced', 'performance'], degraded: null }),
      'processes.list': fixture('processes.list'),
    },
    plans: {},
  });

  await check('Live: waiting, then the tiles of a sample', async () => {
    await page.getByText('Waiting for live samples…').waitFor();
    const s = {
      ts: Date.now(),
      cpu: 12,
      per_core: [10, 20, 30, 40],
      mem_used: 1024 ** 3,
      mem_total: 4 * 1024 ** 3,
      swap_used: 0,
      swap_total: 0,
      pswpin: 0,
      pswpout: 0,
      load: [0.5, 0.25, 0.125],
      psi_cpu: 1.5,
      psi_mem: 0,
      psi_io: null,
    };
    await page.evaluate((x) => window.__mock.emit('metrics', x), s);
    await page.getByText('1.5 / 0 / —').waitFor();
    const swap = await page.locator('[data-help="Swap"]').innerText();
    expect(/none/.test(swap), `swap without a swap area: ${swap}`);
    const bars = await page.locator('[data-bars]').getAttribute('data-bars');
    expect(bars === '4', `per-core bars: ${bars}`);
    // A sample without a GPU: the CPU card says so instead of a legend entry for a line never drawn.
    const cpuCard = page.locator('section', { has: page.getByRole('heading', { name: 'CPU & GPU' }) });
    await cpuCard.getByText('No GPU information exposed').waitFor();
    await h.a11y(page, 'performance-live');
  });

  await check('Top consumers: the disk table reads Write and Read', async () => {
    await page.getByRole('tab', { name: 'Top consumers' }).click();
    const card = page.locator('section', { has: page.getByRole('heading', { name: 'Disk-intensive' }) });
    await card.waitFor();
    const heads = (await card.getByRole('columnheader').allTextContents()).map((t) => t.trim());
    expect(heads.includes('Write') && heads.includes('Read') && !heads.includes('write_bps'), heads.join(','));
  });

  await check('History: an empty range says so instead of drawing empty charts', async () => {
    await page.getByRole('tab', { name: 'History' }).click();
    await page.getByText('No history for this range yet.', { exact: false }).waitFor();
    expect((await page.locator('[role="img"][aria-label="Temperature history"]').count()) === 0, 'no charts');
  });

  await check('Before/after: the change column', async () => {
    await page.getByRole('tab', { name: 'Before/after' }).click();
    await page.getByText('No comparison selected').waitFor();
    await h.pick(page, 'Before', /Before change/);
    await page.getByText('+12.3%').waitFor();
    expect((await page.getByText('-4.0%').count()) === 1, '-4.0%');
    expect((await page.getByText('11.23').count()) === 1, 'two decimals');
    await h.a11y(page, 'performance-compare');
  });

  await check('Power profile: the active one cannot be chosen again', async () => {
    await page.getByRole('tab', { name: 'Power profile' }).click();
    await page.getByRole('button', { name: 'performance', exact: true }).waitFor();
    expect(await page.getByRole('button', { name: 'balanced', exact: true }).isDisabled(), 'active disabled');
    expect(!(await page.getByRole('button', { name: 'performance', exact: true }).isDisabled()), 'others enabled');
    await page.getByRole('button', { name: 'performance', exact: true }).click();
    await page.waitForFunction(() => window.__mock.last('action_preview')?.action?.kind === 'set_power_profile');
    const action = await page.evaluate(() => window.__mock.last('action_preview').action);
    expect(action.profile === 'performance', JSON.stringify(action));
    await page.keyboard.press('Escape');
  });

  await h.screenshot(page, 'performance');
  await context.close();
}
