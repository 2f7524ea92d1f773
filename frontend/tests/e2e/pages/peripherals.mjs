// Devices & Peripherals with fixture replies: two monitors (one rotated, one
// at scale 2) and the DRM-only variant, night light, audio, Bluetooth with a
// hard-blocked radio, printers with a job, cameras behind the privacy switch
// and the live preview on the browser's fake camera.
const plan = (title) => ({ title, summary: title, details: [], warnings: [], risk: 'low', privileged: false, steps: [] });

async function previewed(page, title) {
  await page.getByRole('dialog').getByText(title).first().waitFor();
  const sent = await page.evaluate(() => window.__mock.last('action_preview'));
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  return sent?.action;
}

export default async function (h) {
  const { open, check, expect, fixture, envelope } = h;
  {
    const { page, context } = await open({
      page: 'peripherals',
      queries: {
        'peripherals.displays': fixture('peripherals.displays@two'),
        'peripherals.audio': fixture('peripherals.audio@pipewire'),
        'peripherals.bluetooth': fixture('peripherals.bluetooth@blocked'),
        'peripherals.printers': fixture('peripherals.printers'),
        'peripherals.cameras': fixture('peripherals.cameras@privacy'),
      },
      plans: {
        display_apply: plan('Apply display settings'),
        set_gsetting: plan('Change a desktop setting'),
        bt_device: plan('Bluetooth device'),
        printer_job_cancel: plan('Cancel print job'),
      },
    });
    await check('two monitor cards, the arrangement with the rotated box standing upright', async () => {
      await page.getByText('Built-in display (eDP-1)').waitFor();
      expect(await page.getByText('Dell Inc. 24" (DP-2)').isVisible(), 'the second card');
      const boxes = await page.locator('svg[aria-label="Monitor arrangement"] rect').evaluateAll((rects) =>
        rects.map((r) => [Number(r.getAttribute('width')), Number(r.getAttribute('height'))]),
      );
      expect(boxes.length === 2, `two boxes, got ${boxes.length}`);
      expect(boxes[0][0] > boxes[0][1], 'the scale-2 built-in display is landscape');
      expect(boxes[1][1] > boxes[1][0], 'the box turned by 90° is portrait');
    });
    await check('Apply previews display_apply with the card choices', async () => {
      const card = page.locator('section').filter({ hasText: 'Dell Inc. 24" (DP-2)' });
      await card.getByRole('button', { name: 'Apply' }).click();
      const action = await previewed(page, 'Apply display settings');
      expect(
        action?.kind === 'display_apply' && action.connector === 'DP-2' && action.mode_id === '1920x1080@60.000' && action.scale === 1 && action.transform === 1,
        `sent ${JSON.stringify(action)}`,
      );
    });
    await check('night light off: "Turn on" sends true', async () => {
      await page.getByRole('button', { name: 'Turn on' }).click();
      const action = await previewed(page, 'Change a desktop setting');
      expect(action?.key === 'night-light' && action.value === 'true', `sent ${JSON.stringify(action)}`);
    });
    await check('audio: the default output, the muted input at 130%', async () => {
      await page.getByRole('tab', { name: 'Audio' }).click();
      await page.getByText('Digital Microphone').waitFor();
      expect(await page.getByText('130%').first().isVisible(), 'a level above 100');
      expect(await page.getByRole('button', { name: 'Unmute' }).isVisible(), 'the muted input offers Unmute');
      expect((await page.getByRole('button', { name: 'Make default' }).count()) === 1, 'only the HDMI output is not default');
      expect((await page.getByRole('slider', { name: 'Volume for Digital Microphone' }).getAttribute('max')) === '150', 'slider up to 150');
    });
    await check('audio: the speaker and microphone tests only with an audio stack', async () => {
      expect(await page.getByRole('heading', { name: 'Speaker test' }).isVisible(), 'a speaker test with outputs');
      const bare = await open({
        page: 'peripherals',
        queries: { 'peripherals.audio': envelope(null, 'missing_dependency', 'pw-dump is not installed. Install with: sudo apt install wireplumber') },
      });
      await bare.page.getByRole('tab', { name: 'Audio' }).click();
      await bare.page.getByText('pw-dump is not installed', { exact: false }).waitFor();
      expect((await bare.page.getByRole('heading', { name: /Speaker test|Microphone test/ }).count()) === 0, 'no tests without an audio stack');
      await bare.context.close();
    });
    await check('Bluetooth: the rfkill panel despite a powered adapter, per-device actions', async () => {
      await page.getByRole('tab', { name: 'Bluetooth' }).click();
      await page.getByText('Bluetooth is blocked by rfkill (airplane mode or hardware switch).').waitFor();
      const row = (name) => page.getByRole('row').filter({ hasText: name });
      const names = async (name) => (await row(name).getByRole('button').allTextContents()).map((t) => t.trim());
      expect(JSON.stringify(await names('WH-1000XM4')) === '["Disconnect","Remove"]', `connected: ${await names('WH-1000XM4')}`);
      expect(JSON.stringify(await names('Living Room TV')) === '["Pair"]', 'unpaired offers Pair only');
      await row('MX Master 3').getByRole('button', { name: 'Connect' }).click();
      const action = await previewed(page, 'Bluetooth device');
      expect(action?.kind === 'bt_device' && action.address === 'E8:9E:B4:AA:BB:CC' && action.op === 'connect', `sent ${JSON.stringify(action)}`);
    });
    await check('printers: a paused queue offers Resume, a job can be cancelled', async () => {
      await page.getByRole('tab', { name: 'Printers' }).click();
      await page.getByText('Office_Laser-17').first().waitFor();
      expect(await page.getByRole('row').filter({ hasText: 'Photo' }).getByRole('button', { name: 'Resume' }).isVisible(), 'Resume');
      await page.getByRole('row').filter({ hasText: 'Office_Laser-17' }).getByRole('button', { name: 'Cancel' }).click();
      const action = await previewed(page, 'Cancel print job');
      expect(action?.kind === 'printer_job_cancel' && action.job === 'Office_Laser-17', `sent ${JSON.stringify(action)}`);
    });
    await check('cameras: the privacy switch and the metadata node', async () => {
      await page.getByRole('tab', { name: 'Cameras' }).click();
      await page.getByText('Camera access is disabled in GNOME privacy settings.').waitFor();
      expect(await page.getByText('metadata node').isVisible(), 'the second node is metadata');
    });
    await check('the preview plays the fake camera and "Stop preview" ends its tracks', async () => {
      await page.getByRole('button', { name: 'Live preview test' }).click();
      const video = page.getByLabel('Webcam preview');
      await video.waitFor();
      await page.waitForFunction(() => {
        const v = document.querySelector('video[aria-label="Webcam preview"]');
        return v && v.readyState >= 2 && v.videoWidth > 0;
      });
      await page.evaluate(() => {
        const stream = document.querySelector('video[aria-label="Webcam preview"]').srcObject;
        window.__previewTracks = stream.getTracks();
      });
      const kinds = await page.evaluate(() => window.__previewTracks.map((t) => t.kind));
      expect(JSON.stringify(kinds) === '["video"]', `video only, got ${kinds}`);
      await page.getByRole('button', { name: 'Stop preview' }).click();
      await video.waitFor({ state: 'detached' });
      const states = await page.evaluate(() => window.__previewTracks.map((t) => t.readyState));
      expect(states.every((s) => s === 'ended'), `tracks ended: ${states}`);
    });
    await h.a11y(page, 'peripherals');
    await h.screenshot(page, 'peripherals');
    await context.close();
  }
  {
    const { page, context } = await open({ page: 'peripherals', queries: { 'peripherals.displays': fixture('peripherals.displays@drm') } });
    await check('without the display service: the connector table and no layout', async () => {
      await page.getByText('card0-HDMI-A-1').waitFor();
      expect(await page.getByText('1920x1080, 1680x1050, 1280x1024, 1280x720, 1024x768').isVisible(), 'the first five modes');
      expect(await page.getByText('No layout information is available in this session.').isVisible(), 'the layout panel');
      expect(await page.getByText('Night Light is not available in this desktop.').isVisible(), 'no night light');
    });
    await context.close();
  }
}
