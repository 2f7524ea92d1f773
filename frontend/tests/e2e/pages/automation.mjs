// Automation: create from a template, pause, run now and approve a pending run.
export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const list = fixture('automation.list');
  const { page, context } = await open({
    page: 'automation',
    queries: {
      'automation.list': list,
      'automation.history': fixture('automation.history'),
      'automation.pending': fixture('automation.pending'),
      'automation.templates': fixture('automation.templates'),
      'automation.events': fixture('automation.events'),
      'automation.upcoming': fixture('automation.upcoming'),
      'backup.jobs': fixture('backup.jobs'),
      'automation.save': envelope(list.data[0]),
      'automation.toggle': envelope({ ...list.data[0], enabled: false }),
      'automation.run_now': envelope({ task_id: 't1' }),
      'automation.approve': envelope({ task_id: 't2' }),
    },
  });
  const last = (name) => page.evaluate((n) => [...window.__mock.calls].reverse().find(([c, a]) => c === 'query' && a.name === n)?.[1].args, name);

  await check('automation: overview counts and the approval of a pending run', async () => {
    await page.getByText('Waiting for your approval').waitFor();
    await page.getByText('in this window').waitFor();
    await page.getByRole('button', { name: 'Approve & run' }).click();
    await page.getByText('Approved “Nightly check”').waitFor();
    const args = await last('automation.approve');
    expect(args.id === 'nightly-check' && args.approve === true, `approve sent ${JSON.stringify(args)}`);
  });

  await check('automation: a template opens the editor and saves the merged automation', async () => {
    await page.getByRole('tab', { name: 'Automations' }).click();
    await page.getByText('Schedule: weekly sun 02:00').waitFor();
    await h.pick(page, 'Templates', 'Weekly updates (with approval)');
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Approval workflow').waitFor();
    await dialog.getByText('This action needs administrator authorisation.', { exact: false }).waitFor();
    await dialog.getByLabel('Name').fill('n1');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Automation created').waitFor();
    const args = await last('automation.save');
    const a = args.automation;
    expect(a.id === '' && a.name === 'n1' && a.require_approval === true && a.action.type === 'apt_upgrade' && a.trigger.schedule === 'weekly sat 10:00', `saved ${JSON.stringify(a)}`);
    expect((await page.getByRole('dialog').count()) === 0, 'the editor stays open after a save');
  });

  await check('automation: pause and run now', async () => {
    await page.getByRole('button', { name: 'Pause' }).first().click();
    await page.getByText('Paused “Weekly report”').waitFor();
    const toggled = await last('automation.toggle');
    expect(toggled.id === 'weekly-report' && toggled.enabled === false, `toggle sent ${JSON.stringify(toggled)}`);
    await page.getByRole('button', { name: 'Run now' }).first().click();
    await page.getByText('Started “Weekly report”').waitFor();
    expect((await page.getByText('paused', { exact: true }).count()) === 1, 'the disabled rule does not read paused');
    expect((await page.getByText('when condition matches').count()) === 0, 'a disabled condition rule shows a next run');
  });

  await check('automation: the execution log filters by result', async () => {
    await page.getByRole('tab', { name: 'Execution log' }).click();
    await page.getByText('Destination not mounted').waitFor();
    await h.pick(page, 'Result filter', 'Failed');
    await page.locator('[data-total-rows="1"]').waitFor();
    await page.getByText('0.3 s').waitFor();
  });

  await check('automation: upcoming runs and timers', async () => {
    await page.getByRole('tab', { name: 'Upcoming' }).click();
    await page.getByText('apt-daily.timer').waitFor();
  });

  await h.a11y(page, 'automation');
  await h.screenshot(page, 'automation');
  await context.close();

  // Timers that could not be listed are not "0 items".
  {
    const why = 'System timers: System has not been booted with systemd as init system (PID 1).';
    const { page, context } = await h.open({
      page: 'automation',
      queries: {
        'automation.list': h.fixture('automation.list'),
        'automation.pending': h.fixture('automation.pending'),
        'automation.templates': h.fixture('automation.templates'),
        'automation.upcoming': h.envelope({ automations: [], system_timers: null }, 'partial', why),
      },
    });
    await h.check('automation: upcoming with unknown system timers gives the reason', async () => {
      await page.getByRole('tab', { name: 'Upcoming' }).click();
      await page.getByText(why).waitFor();
      await page.getByText('System timers could not be listed (see above).').waitFor();
      h.expect((await page.getByText('0 items').count()) === 0, 'no "0 items"');
    });
    await context.close();
  }
}
