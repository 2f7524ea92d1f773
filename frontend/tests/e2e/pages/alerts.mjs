// Alerts: the inbox's marking and clearing, and the rules editor with and
// without e-mail delivery. The webhook test is answered by the mock only.
export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  // The fixture machine's program folders hold no notes, webhook or deliveries: those lie in the home
  // every files and storage reader lists, and a stored webhook would have the webhook test post for real.
  const inbox = fixture('alerts.list@inbox');
  const rules = fixture('alerts.rules@webhook');
  const deliveries = fixture('alerts.webhook_log@deliveries');
  const { page, context } = await open({
    page: 'alerts',
    queries: {
      'alerts.list': inbox,
      'alerts.mark': fixture('alerts.list@read'),
      'alerts.clear': fixture('alerts.list'),
      'alerts.rules': rules,
      'alerts.webhook_log': deliveries,
      'alerts.save_rules': rules,
      'alerts.test_webhook': envelope({ delivered: true, detail: 'HTTP 200 from 127.0.0.1' }),
      'alerts.test': inbox,
    },
  });
  const mock = (fn, arg) => page.evaluate(fn, arg);
  const lastArgs = (name) => page.evaluate((n) => window.__mock.all('query').filter((a) => a.name === n).at(-1)?.args, name);

  await check('alerts: the inbox shows repeats, escalation and the unread count', async () => {
    await page.getByText('Low disk space on /').waitFor();
    expect(await page.getByText('×3').isVisible(), 'the repeat badge ×3 is missing');
    expect(await page.getByText('escalated', { exact: true }).isVisible(), 'the escalated badge is missing');
    expect(await page.getByText('2 unread').isVisible(), 'the header badge does not read 2 unread');
  });

  await check('alerts: "Unacknowledged" keeps only unacknowledged notes', async () => {
    await h.pick(page, 'Show', 'Unacknowledged');
    await page.locator('[data-total-rows="1"]').waitFor();
    await h.pick(page, 'Show', 'All', { exact: true });
    await page.locator('[data-total-rows="3"]').waitFor();
  });

  await check('alerts: "Mark all read" sends all/read and refreshes the inbox and its badge', async () => {
    await mock((reply) => window.__mock.setQuery('alerts.list', reply), fixture('alerts.list@read'));
    await page.getByRole('button', { name: 'Mark all read' }).click();
    await page.getByText('All notifications marked as read').waitFor();
    const args = await lastArgs('alerts.mark');
    expect(JSON.stringify(args) === JSON.stringify({ all: true, read: true }), `mark sent ${JSON.stringify(args)}`);
    await page.getByText('0 unread').waitFor();
  });

  await check('alerts: "Clear read" empties the inbox', async () => {
    await mock((reply) => window.__mock.setQuery('alerts.list', reply), fixture('alerts.list'));
    await page.getByRole('button', { name: 'Clear read' }).click();
    await page.getByText('Read notifications cleared').waitFor();
    await page.getByText('No notifications.').waitFor();
    expect((await page.getByRole('button', { name: 'Mark all read' }).count()) === 0, 'the buttons stay on an empty inbox');
  });

  await h.a11y(page, 'alerts');
  await h.screenshot(page, 'alerts');
  await context.close();

  const queries = {
    'alerts.list': fixture('alerts.list'),
    'alerts.rules': rules,
    'alerts.webhook_log': deliveries,
    'alerts.save_rules': rules,
    'alerts.test_webhook': envelope({ delivered: true, detail: 'HTTP 200 from 127.0.0.1' }),
  };
  const { page: rp, context: rc } = await open({ page: 'alerts', queries });
  await check('alerts: rules without e-mail support say why; an edit blocks the webhook test until saved', async () => {
    await rp.getByRole('tab', { name: 'Rules & preferences' }).click();
    await rp.getByText('Email alerts need a local mail transfer agent (e.g. msmtp-mta). Zerlap Orvan never stores SMTP passwords.').waitFor();
    const test = rp.getByRole('button', { name: 'Send test to webhook' });
    expect(await test.isEnabled(), 'the webhook test is disabled with a stored webhook');
    await rp.getByLabel('High CPU').fill('85');
    expect(await test.isDisabled(), 'the webhook test stays enabled after an edit');
    await rp.getByText('Save rules first, then test.').waitFor();
    await rp.getByRole('button', { name: 'Save rules' }).click();
    await rp.getByText('Alert rules saved').waitFor();
    const sent = await rp.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'alerts.save_rules').at(-1));
    expect(sent.name === 'alerts.save_rules' && sent.args.rules.cpu_high_pct === 85, `saved ${JSON.stringify(sent)}`);
    expect(sent.args.rules.webhook_url === 'http://127.0.0.1/…', 'the masked webhook URL was not sent back unchanged');
    await test.click();
    await rp.getByText('Webhook delivered').waitFor();
    const log = await rp.getByText('HTTP 502').count();
    expect(log > 0, 'the delivery log is missing');
  });

  await h.a11y(rp, 'alerts-rules');
  await h.screenshot(rp, 'alerts-rules');
  await rc.close();

  // A machine that can send mail shows no note under the address.
  const second = await open({ page: 'alerts', queries: { 'alerts.list': fixture('alerts.list@email'), 'alerts.rules': fixture('alerts.rules'), 'alerts.webhook_log': fixture('alerts.webhook_log') } });
  await check('alerts: with e-mail supported no mail note shows', async () => {
    await second.page.getByRole('tab', { name: 'Rules & preferences' }).click();
    await second.page.getByLabel('Email critical/warning alerts to').waitFor();
    expect((await second.page.getByText('mail transfer agent').count()) === 0, 'the mail note shows although e-mail works');
  });
  await second.context.close();
}
