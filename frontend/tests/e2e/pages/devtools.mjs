// Developer Toolkit with fixture replies.
const LOCAL_ONLY = 'Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.';
const plan = (title) => ({ title, summary: title, details: [], warnings: [], risk: 'medium', privileged: true, steps: [{ label: title }], confirm_phrase: null });

export default async function (h) {
  const { open, check, expect, fixture } = h;
  const queries = {};
  for (const name of [
    'devtools.inventory@recorded',
    'devtools.sdks@recorded',
    'devtools.env',
    'devtools.path@recorded',
    // A machine without user.email: its warning is what the Git tab is checked for.
    'devtools.git@no-email',
    'devtools.databases@recorded',
    'devtools.ports@recorded',
    'devtools.processes@recorded',
    'devtools.health@recorded',
    'devtools.updates@recorded',
  ])
    queries[name.replace(/@.*$/, '')] = fixture(name);
  queries['security.ssh_keys'] = fixture('security.ssh_keys@devtools');
  const { page, context } = await open({ page: 'devtools', queries, plans: { service: plan('Service'), process_signal: plan('Stop process') } });
  const main = page.locator('main');
  const tab = (name) => page.getByRole('tab', { name, exact: true }).click();
  const row = (text) => main.locator('tr', { hasText: text }).first();

  await check('a missing tool shows "not installed" with its install hint once "Installed only" is off', async () => {
    await row('Git').waitFor();
    expect((await main.locator('tr', { hasText: 'Cargo' }).count()) === 0, 'hidden while installed only');
    await main.getByRole('checkbox', { name: 'Installed only' }).click();
    const cargo = (await row('Cargo').innerText()).toLowerCase();
    expect(cargo.includes('not installed') && cargo.includes('sudo apt install cargo'), cargo);
    expect(!cargo.includes('unsupported'), 'never "unsupported"');
  });

  await check('PATH: a duplicate relative entry shows both badges; shadowed commands listed', async () => {
    await tab('Environment & PATH');
    const bin = (await main.locator('tr', { hasText: /^\s*2/ }).filter({ hasText: 'bin' }).first().innerText()).toLowerCase();
    expect(bin.includes('duplicate') && bin.includes('relative') && !bin.includes('world-writable'), bin);
    await main.getByText('python3: /usr/local/bin/python3  /usr/bin/python3').waitFor();
    expect((await row('GITHUB_TOKEN').innerText()).toLowerCase().includes('masked'), 'masked badge');
  });

  await check('SSH keys: absent passphrase flag is unknown, false is a warning', async () => {
    await tab('Git & SSH');
    await row('deploy_key').waitFor();
    expect((await row('deploy_key').innerText()).toLowerCase().includes('unknown'), 'unknown');
    expect((await row('id_rsa').innerText()).toLowerCase().includes('warning'), 'warning');
    await main.getByText('user.email is not set: commits will carry a guessed address.').waitFor();
  });

  await check('services: a database that is not installed is not listed; a port without pid has no Stop', async () => {
    await tab('Services & ports');
    await row('postgresql.service').waitFor();
    expect((await main.locator('tr', { hasText: 'mysql.service' }).count()) === 0, 'mysql hidden');
    const ops = (await row('postgresql.service').locator('[data-help-action]').allInnerTexts()).map((t) => t.trim());
    expect(JSON.stringify(ops) === JSON.stringify(['Restart', 'Stop', 'Disable at boot']), ops.join(','));
    expect((await row('Vite').getByRole('button', { name: 'Stop' }).count()) === 1, 'Vite has Stop');
    const pgPort = main.locator('section', { hasText: 'Local development ports' }).locator('tr', { hasText: '5432' });
    expect((await pgPort.getByRole('button', { name: 'Stop' }).count()) === 0, 'no Stop without a pid');
    await row('Vite').getByRole('button', { name: 'Stop' }).click();
    await page.getByRole('dialog').waitFor();
    const sent = await page.evaluate(() => window.__mock.last('action_preview'));
    expect(JSON.stringify(sent?.action) === JSON.stringify({ kind: 'process_signal', pid: 4242, signal: 'term' }), JSON.stringify(sent));
    await page.keyboard.press('Escape');
  });

  await check('health: an update check shows its tool, asked once', async () => {
    await tab('Health');
    await main.getByText('Snap-packaged developer tools').waitFor();
    await tab('Toolchains');
    await tab('Health');
    await main.getByText('Snap-packaged developer tools').waitFor();
    const asked = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'devtools.updates').length);
    expect(asked === 1, `the update check is fresh for ten minutes: asked ${asked} times`);
  });

  await h.a11y(page, 'devtools');
  await h.screenshot(page, 'devtools');
  await context.close();

  const local = await open({ page: 'devtools', queries: { ...queries, 'devtools.updates': fixture('devtools.updates@localonly') } });
  await check('health under local-only shows the reason instead of running the update check', async () => {
    await local.page.getByRole('tab', { name: 'Health', exact: true }).click();
    await local.page.getByText(LOCAL_ONLY).waitFor();
  });
  await local.context.close();
}
