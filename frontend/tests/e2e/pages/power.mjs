// Power & Battery with fixture replies: batteries charging and discharging,
// the no-battery reply, history with degradation, the desktop-setting rows
// and the actions each button builds.
const plan = (title) => ({ title, summary: title, details: [], warnings: [], risk: 'low', privileged: false, steps: [] });

export default async function (h) {
  const { open, check, expect, fixture } = h;
  const base = {
    // The fixture machine's data folder holds no battery log of weeks past.
    'power.history': fixture('power.history@degraded'),
    'power.profiles': fixture('power.profiles'),
    // The fixture machine has no GNOME desktop, logind or swap to read the settings from.
    'power.settings': fixture('power.settings@gnome-desktop'),
  };

  {
    const { page, context } = await open({
      page: 'power',
      queries: { ...base, 'power.battery': fixture('power.battery@charging') },
      plans: { set_power_profile: plan('Switch power profile'), set_gsetting: plan('Change a desktop setting') },
    });
    await check('a charging battery shows the charge rate, time to full and low health in the warning colour', async () => {
      await page.getByText('Charge rate').waitFor();
      expect(await page.getByText('Time to full').isVisible(), 'the time tile reads "Time to full"');
      expect(await page.getByText('0 h 42 min').isVisible(), '0.7 h reads 0 h 42 min');
      const health = page.locator('[data-help="Health"] .text-warning');
      expect((await health.textContent()) === '78.2%', 'health below 80 is drawn in the warning colour');
      expect(await page.getByText('40% – 80%').isVisible(), 'the charge thresholds');
      expect(await page.getByText('Not reported by this battery').isVisible(), 'a battery without a temperature');
    });
    await check('the history shows its chart and the degradation', async () => {
      await page.getByRole('img', { name: 'Battery history' }).waitFor();
      expect(await page.getByText('52.1 → 48.7 Wh').isVisible(), 'full capacity then and now');
      expect(await page.getByText('91.5 → 85.5%').isVisible(), 'health then and now');
    });
    await check('a profile button previews set_power_profile; the active one is filled', async () => {
      await page.getByRole('tab', { name: 'Profiles' }).click();
      await page.getByRole('button', { name: 'performance', exact: true }).click();
      await page.getByRole('dialog').getByText('Switch power profile').first().waitFor();
      const sent = await page.evaluate(() => window.__mock.last('action_preview'));
      expect(sent?.action?.kind === 'set_power_profile' && sent.action.profile === 'performance', `sent ${JSON.stringify(sent)}`);
      await page.keyboard.press('Escape');
      expect(await page.getByText('Degraded: yes (lap-detected)').isVisible(), 'the degraded reason');
    });
    await check('desktop-setting rows: "uint32 300" reads as its choice, missing value disabled, choices apply the quoted value', async () => {
      await page.getByRole('tab', { name: 'Screen, sleep & lid' }).click();
      const idle = page.locator('[data-setting="idle-delay"]');
      await idle.waitFor();
      // The badge, not the drop-down's option of the same name.
      expect((await idle.locator(':not(option)', { hasText: /^5 min$/ }).count()) === 1, '"uint32 300" shows as 5 min');
      expect((await idle.getByText('300', { exact: true }).count()) === 0, 'no raw 300 beside the choice');
      const lock = page.locator('[data-setting="lock-enabled"]');
      expect((await lock.getByText('Not available on this desktop').count()) === 1, 'an empty value says the desktop lacks it');
      expect((await lock.getByRole('button').count()) === 0 && (await lock.getByRole('combobox').count()) === 0, 'and offers no control');
      expect((await page.locator('[data-setting="sleep-battery-type"]').count()) === 0, 'a setting the reply lacks is not offered');
      expect((await page.getByRole('button', { name: 'Hibernate now' }).count()) === 0, 'no hibernate unless can_hibernate is "yes"');
      expect(await page.getByText('2.0 GB').isVisible(), 'swap in GB with one decimal');
      const sleep = page.locator('[data-setting="sleep-ac-type"]');
      await h.pick(sleep, null, 'Suspend');
      await sleep.getByRole('button', { name: 'Apply' }).click();
      await page.getByRole('dialog').waitFor();
      const sent = await page.evaluate(() => window.__mock.last('action_preview'));
      expect(
        sent?.action?.kind === 'set_gsetting' && sent.action.key === 'sleep-ac-type' && sent.action.value === "'suspend'",
        `sent ${JSON.stringify(sent)}`,
      );
      await page.keyboard.press('Escape');
    });
    await h.a11y(page, 'power');
    await h.screenshot(page, 'power');
    await context.close();
  }

  {
    const { page, context } = await open({ page: 'power', queries: { ...base, 'power.battery': fixture('power.battery@discharging') } });
    await check('a discharging battery shows the discharge rate and 2.999 h as 3 h 0 min', async () => {
      await page.getByText('Discharge rate').waitFor();
      expect(await page.getByText('Time remaining').isVisible(), 'the time tile reads "Time remaining"');
      expect(await page.getByText('3 h 0 min').isVisible(), 'minutes rounded before splitting');
      expect((await page.getByText('2 h 60 min').count()) === 0, 'never 60 minutes');
      expect(await page.getByText('29.1 °C').isVisible(), 'temperature with one decimal');
    });
    await context.close();
  }

  {
    const { page, context } = await open({
      page: 'power',
      queries: { ...base, 'power.battery': fixture('power.battery@none'), 'power.history': fixture('power.history@empty') },
    });
    await check('without a battery: the reason, no tiles, both chart sections', async () => {
      await page.getByText('No battery detected (desktop computer or virtual machine). Battery metrics are not shown.').waitFor();
      expect((await page.getByText('Charge', { exact: true }).count()) === 0, 'no battery tiles');
      expect(await page.getByText('Power draw (live)').isVisible(), 'the live chart section');
      expect(await page.getByText('This system has no battery, so there is no battery history to record.').isVisible(), 'the history empty text');
    });
    await context.close();
  }
}
