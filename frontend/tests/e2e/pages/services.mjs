// Startup & Services with fixture replies: a service manager this machine
// lacks, the service buttons per unit state, the dialog's refusals, and the
// process actions.
export default async function (h) {
  const { open, check, expect, fixture } = h;
  const { page, context } = await open({
    page: 'services',
    queries: {
      'services.list': fixture('services.list@states'),
      'services.details': fixture('services.details@ssh'),
      'services.deps': fixture('services.deps@ssh'),
      'services.logs': fixture('services.logs@denied'),
      'services.failed': fixture('services.failed@one'),
      'services.heavy': fixture('services.heavy@two'),
      'services.timers': fixture('services.timers@two'),
      'services.cron': fixture('services.cron'),
      'services.boot': fixture('services.boot@blame'),
      'services.recommendations': fixture('services.recommendations@two'),
      'processes.list': fixture('processes.list'),
      'processes.details': fixture('processes.details'),
    },
  });

  const row = (unit) => page.locator('tr', { hasText: unit });
  const buttons = async (unit) =>
    (await row(unit).locator('td:last-child button').allTextContents()).map((t) => t.trim());

  await check('each unit state offers its own service buttons', async () => {
    await row('ssh.service').waitFor();
    const cases = [
      ['ssh.service', ['Restart', 'Stop', 'Disable']],
      ['nginx.service', ['Start', 'Unmask']],
      ['cups.service', ['Start', 'Disable', 'Reset failed']],
      ['dbus.service', ['Restart', 'Stop']],
    ];
    for (const [unit, want] of cases) {
      const got = await buttons(unit);
      expect(JSON.stringify(got) === JSON.stringify(want), `${unit}: ${JSON.stringify(got)}`);
    }
    const stop = row('ssh.service').getByRole('button', { name: 'Stop' });
    expect(await stop.isDisabled(), 'Stop of a critical unit is disabled');
    const hover = await row('ssh.service').locator('[title="Critical service — protected"]').count();
    expect(hover >= 1, 'the held-back Stop explains why');
    expect(await row('ssh.service').getByRole('button', { name: 'Disable' }).isDisabled(), 'Disable of a critical unit is disabled');
  });

  await check('a service button previews the "service" action with its op', async () => {
    for (const [unit, label, op] of [
      ['cups.service', 'Reset failed', 'reset_failed'],
      ['nginx.service', 'Unmask', 'unmask'],
      ['thermald.service', 'Restart', 'restart'],
    ]) {
      await row(unit).getByRole('button', { name: label }).click();
      await page.waitForFunction((n) => window.__mock.count('action_preview') >= n, 1);
      const last = await page.evaluate(() => window.__mock.last('action_preview'));
      const action = last?.action ?? last;
      expect(action?.kind === 'service' && action.unit === unit && action.op === op && action.user === false, `${unit}: ${JSON.stringify(action)}`);
      await page.keyboard.press('Escape');
    }
  });

  await check('the service dialog: protection, properties, refused logs', async () => {
    await row('ssh.service').locator('td').first().click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Protected: critical').waitFor();
    expect(await dialog.getByText('Stopping, disabling or masking this service is blocked.').count() === 1, 'critical text');
    expect(await dialog.getByText('Security exposure: 9.6 UNSAFE').count() === 1, 'exposure line');
    expect(await dialog.getByRole('combobox', { name: 'Restart policy' }).count() === 1, 'system unit has a restart policy');
    await dialog.getByRole('tab', { name: 'Dependencies' }).click();
    await dialog.getByText('4 nodes').waitFor({ state: 'attached' });
    await dialog.getByRole('tab', { name: 'Logs' }).click();
    await dialog.getByText("Add your user to the 'adm' or 'systemd-journal' group to read system service logs").waitFor();
    await h.a11y(page, 'services-dialog');
    await page.keyboard.press('Escape');
  });

  await check('failed, heavy, timers and boot analysis', async () => {
    await page.getByRole('tab', { name: 'Failed' }).click();
    await page.getByText('cupsd: failed to bind').waitFor();
    await page.getByRole('tab', { name: 'Resource-heavy' }).click();
    await page.getByText('Flagged when > 500 MB memory or > 5% average CPU since boot.').waitFor();
    expect((await page.getByText('excessive', { exact: true }).count()) === 1, 'one excessive badge');
    await page.getByRole('tab', { name: 'Scheduled tasks' }).click();
    await row('backup.timer').waitFor();
    const next = (await row('apt-daily.timer').locator('td').nth(2).textContent()).trim();
    expect(next === '—', `a timer without a next run reads "—", got ${next}`);
    await page.getByRole('tab', { name: 'Boot analysis' }).click();
    await page.getByText('Startup finished in 3.1s (kernel)').waitFor();
    expect((await page.locator('tr', { hasText: 'unit0' }).count()) > 0, 'slow units listed');
    await h.screenshot(page, 'services-boot');
  });

  await check('a process: End (SIGTERM) and Set priority preview their kinds', async () => {
    await page.getByRole('tab', { name: 'Processes', exact: true }).click();
    const sshd = page.locator('tbody tr', { hasText: 'sshd' }).first();
    await sshd.waitFor();
    await sshd.locator('td').first().click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'End (SIGTERM)' }).click();
    await page.waitForFunction(() => window.__mock.last('action_preview')?.action?.kind === 'process_signal');
    const signal = await page.evaluate(() => window.__mock.last('action_preview').action);
    expect(signal.signal === 'term' && signal.pid === 612, JSON.stringify(signal));
    await page.keyboard.press('Escape');
    await dialog.getByRole('button', { name: 'Set priority' }).click();
    await page.waitForFunction(() => window.__mock.last('action_preview')?.action?.kind === 'process_renice');
    const renice = await page.evaluate(() => window.__mock.last('action_preview').action);
    expect(renice.nice === 10 && renice.pid === 612, JSON.stringify(renice));
  });

  await h.a11y(page, 'services');
  await h.screenshot(page, 'services');
  await context.close();

  // Without systemd: the boot analysis gives the tool's reason and draws no chart; user services are unknown.
  {
    const { page, context } = await open({
      page: 'services',
      queries: {
        'services.list': fixture('services.list@states'),
        'services.boot': fixture('services.boot@no-systemd'),
        'services.recommendations': fixture('services.recommendations@two'),
        'services.startup': fixture('services.startup@no-user-manager'),
      },
    });
    const main = page.locator('main');
    await check('boot analysis without systemd: the reason, no chart and no "no slow unit"', async () => {
      await main.getByRole('tab', { name: 'Boot analysis' }).click();
      await main.getByText('This system does not run systemd, so start-up times cannot be measured').waitFor();
      expect((await main.locator('canvas, svg[aria-label="Slowest units at boot"], [aria-label="Slowest units at boot"]').count()) === 0, 'a chart is drawn');
      expect((await main.getByText('No unit took longer than 5 s.').count()) === 0, 'the empty text claims a quick boot');
    });
    await check('startup apps without a user manager: the reason, and the user services unknown, not none', async () => {
      await main.getByRole('tab', { name: /Startup/ }).first().click();
      await main.getByText(/^User services: /).first().waitFor();
      await main.getByText('Unknown: this list could not be read.').first().waitFor();
    });
    await context.close();
  }
}
