// Tasks & History with fixture replies and fake task events.
export default async function (h) {
  const { open, check, expect, envelope } = h;
  const entry = (id, result, extra = {}) => ({
    id,
    ts: '2026-12-15T09:00:00+00:00',
    module: 'processes',
    action: 'process_signal',
    title: `Operation ${id}`,
    result,
    verification: result === 'success' ? 'verified' : 'not verified',
    privileged: false,
    duration_ms: 250,
    user: 'ana',
    ...extra,
  });
  const long = { text: 'x'.repeat(400) };
  const { page, context } = await open({
    page: 'tasks',
    queries: {
      'app.history': envelope([entry('a', 'success', { before: { state: 'S' }, after: null }), entry('b', 'partial'), entry('c', 'failed', { error: 'exit 1', recovery: 'Try again' })]),
      'app.audit': envelope([
        { ts: '2026-12-15T09:01:00+00:00', user: 'ana', event: 'api_key_created', detail: long },
        { ts: '2026-12-15T09:00:00+00:00', user: 'ana', event: 'operation', action: 'process_signal', module: 'processes', result: 'success', privileged: false, id: 'a' },
      ]),
    },
  });

  await check('an operation shows no "null" and no error on a success; before and after in words', async () => {
    await page.getByText('Operation a').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Before').waitFor();
    const text = await dialog.innerText();
    expect(!/\bnull\b|Not available|\bError\b/.test(text), text);
    expect(text.includes('State: S') && text.includes('Not recorded'), text);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await check('opens on the operation history; the result filter keeps partial ones', async () => {
    await page.getByText('Operation a').waitFor();
    await h.pick(page, 'Result', 'Partial (verification failed)');
    await page.getByText('Operation a').waitFor({ state: 'detached' });
    const rows = await page.locator('[data-total-rows]').getAttribute('data-total-rows');
    expect(rows === '1', `rows: ${rows}`);
  });

  await check('stored replies with raw values: no null, JSON or snake_case event name reaches the text', async () => {
    const stored = await open({ page: 'tasks', queries: { 'app.history': h.fixture('app.history'), 'app.audit': h.fixture('app.audit') } });
    const p = stored.page;
    await p.getByText('Change priority of 4242 to 10').click();
    const text = await p.getByRole('dialog').innerText();
    expect(!/\bnull\b|Not available/.test(text) && text.includes('Nice: 10'), text);
    await p.keyboard.press('Escape');
    await p.getByRole('tab', { name: 'Audit trail' }).click();
    await p.getByText('Prefs saved').waitFor();
    const audit = await p.locator('main').innerText();
    expect(audit.includes('Keys: theme') && !/prefs_saved|\{"keys"/.test(audit), audit);
    await stored.context.close();
  });

  await check('the audit trail names events in words and cuts a detail at 200 characters', async () => {
    await page.getByRole('tab', { name: 'Audit trail' }).click();
    const row = page.locator('tbody tr', { hasText: 'Api key created' }).first();
    await row.waitFor();
    const text = await row.locator('td').nth(5).innerText();
    expect(text.length === 200 && text.startsWith('Text: xxx') && !text.endsWith('…'), `length ${text.length}: ${text.slice(0, 20)}`);
    expect(!(await page.locator('main').innerText()).includes('api_key_created'), 'a snake_case event name');
  });

  await check('background tasks: none in a fresh window, then a running one with Cancel', async () => {
    await page.getByRole('tab', { name: 'Background tasks' }).click();
    await page.getByText('No background tasks in this session.').waitFor();
    const task = (id, cancellable, started) => ({ id, title: `Task ${id}`, module: 'cleanup', status: 'running', progress: 30, stage: 'scanning', log: [], started, cancellable, result: null, error: null });
    await page.evaluate((t) => window.__mock.emit('task', t), task('t8', true, '2026-12-15T10:00:00+02:00'));
    await page.evaluate((t) => window.__mock.emit('task', t), task('t9', false, '2026-12-15T08:30:00+00:00'));
    await page.getByRole('cell', { name: 'Task t9' }).waitFor();
    const titles = await page.locator('tbody tr td:first-child').allTextContents();
    expect(titles[0] === 'Task t9', `newest first by instant: ${titles.join(', ')}`);
    expect((await page.getByRole('button', { name: 'Cancel' }).count()) === 1, 'Cancel only where it can work');
    await h.a11y(page, 'tasks');
  });

  await h.screenshot(page, 'tasks');
  await context.close();
}
