// Hardware with fixture replies: sensors without fans and lm-sensors, the
// fixture machine's GPU (partial: no live card), a card that does not expose
// its utilisation, the per-core grid without a sample.
export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const { page, context } = await open({
    page: 'hardware',
    queries: {
      'hardware.cpu': fixture('hardware.cpu'),
      'hardware.sensors': fixture('hardware.sensors@nofans'),
      'hardware.gpu': fixture('hardware.gpu'),
      'peripherals.displays': fixture('peripherals.displays@drm'),
      'hardware.inventory': envelope({ cpu: { model: 'Test CPU' }, memory: null }),
    },
  });
  await check('"Export inventory" fetches the inventory once and offers its data as a dated JSON file', async () => {
    const before = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'hardware.inventory').length);
    expect(before === 0, 'the inventory ran by itself');
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export inventory' }).click()]);
    const name = download.suggestedFilename();
    const today = await page.evaluate(() => new Date().toISOString().slice(0, 10));
    expect(name === `hardware-inventory-${today}.json`, name);
    const body = await (await download.createReadStream()).toArray();
    const text = Buffer.concat(body).toString('utf8');
    expect(text === JSON.stringify({ cpu: { model: 'Test CPU' }, memory: null }, null, 2), text);
  });
  await check('without a live sample each core shows its clock and a dash for its load', async () => {
    await page.getByText('Live clock speed per core').waitFor();
    const cells = page.locator('main').getByText(/^CPU \d+$/);
    expect(JSON.stringify(await cells.allTextContents()) === '["CPU 0","CPU 1"]', 'a cell per clock of the reply');
    expect((await page.getByText('0 MHz', { exact: true }).count()) === 2, "the reply's clocks");
    expect((await page.getByText('0%', { exact: true }).count()) === 0, 'no invented 0% load');
  });
  await check('sensors without fans and without lm-sensors', async () => {
    await page.getByRole('tab', { name: 'Sensors' }).click();
    await page.getByText('No fan speed sensors are exposed by this hardware/driver.').waitFor();
    expect(await page.getByText('lm-sensors not installed (sudo apt install lm-sensors) — kernel hwmon data is shown.').isVisible(), 'the lm-sensors notice');
    const composite = page.getByRole('row').filter({ hasText: 'Composite' });
    expect((await composite.getByText('—').count()) === 2, 'no high and a zero critical mark both read "—"');
  });
  await check('sensors: no chart band without a reading, and a machine without sensors says so once', async () => {
    expect((await page.getByRole('img', { name: 'CPU temperature history' }).count()) === 0, 'an empty chart band without a temperature sample');
    const bare = await open({ page: 'hardware', queries: { 'hardware.sensors': fixture('hardware.sensors@none') } });
    await bare.page.getByRole('tab', { name: 'Sensors' }).click();
    await bare.page.getByText('No temperature or fan sensors are exposed to the system (common in virtual machines)').waitFor();
    const main = bare.page.locator('main');
    expect((await main.locator('table').count()) === 0, 'no empty tables under the panel');
    expect(!(await main.innerText()).includes('No fan speed sensors'), 'no separate fan text');
    await bare.context.close();
  });
  await check("the fixture machine's GPU: its adapter, its note and the partial reason, and the DRM-only displays", async () => {
    await page.getByRole('tab', { name: 'GPU & displays' }).click();
    await page.getByRole('cell', { name: 'Alder Lake-P GT2 [Iris Xe Graphics] [46a6]' }).waitFor();
    expect(await page.getByText('GPU utilisation/temperature not exposed by this driver', { exact: true }).isVisible(), 'the partial reason');
    expect(await page.getByText(/^GPU utilisation is not exposed by this driver \(Intel i915/).isVisible(), "the reply's note");
    expect((await page.getByRole('cell', { name: 'not exposed' }).count()) === 0, 'no live row the reply lacks');
    expect(await page.getByText('glxinfo not installed (mesa-utils)').isVisible(), 'no OpenGL lines');
    expect(await page.getByText('card0-HDMI-A-1').isVisible(), 'the connector table stands in for monitors');
    expect(await page.getByRole('cell', { name: 'disconnected' }).isVisible(), 'a connector shows its status as its mode');
  });
  await check('a live card without utilisation support', async () => {
    // A card its driver lists in sysfs: the fixture machine's has none.
    const card = await open({ page: 'hardware', queries: { 'hardware.gpu': fixture('hardware.gpu@card') } });
    await card.page.getByRole('tab', { name: 'GPU & displays' }).click();
    await card.page.getByRole('cell', { name: 'not exposed' }).waitFor();
    expect(await card.page.getByText('shared memory').isVisible(), 'no VRAM total');
    await card.context.close();
  });
  await h.a11y(page, 'hardware');
  await h.screenshot(page, 'hardware');
  await context.close();
}
