// Developer Toolkit with fixture replies.
const LOCAL_ONLY = 'Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.';
const plan = (title) => ({ title, summary: title, details: [], warnings: [], risk: 'medium', privileged: true, steps: [{ label: title }], confirm_phrase: null });

export default async function (h) {
  const { open, check, expect, fixture } = h;
  const queries = {};
  for (const name of [
    'devtools.inventory',
    'devtools.sdks',
    'devtools.env@session',
    // The fixture machine's PATH has no relative or repeated entry.
    'devtools.path@duplicate-relative',
    // A machine without user.email: its warning is what the Git tab is checked for.
    'devtools.git@no-email',
    'devtools.databases',
    // The fixture machine's sockets name no owning process.
    'devtools.ports@with-pid',
    'devtools.processes',
    'devtools.health',
    'devtools.updates',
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

  await check('PATH: a duplicate relative entry shows both badges; a masked variable', async () => {
    await tab('Environment & PATH');
    const bin = (await main.locator('tr', { hasText: /^\s*2/ }).filter({ hasText: 'bin' }).first().innerText()).toLowerCase();
    expect(bin.includes('duplicate') && bin.includes('relative') && !bin.includes('world-writable'), bin);
    expect((await row('GITHUB_TOKEN').innerText()).toLowerCase().includes('masked'), 'masked badge');
  });

  await check('SSH keys: absent passphrase flag is unknown, false is a warning', async () => {
    await tab('Git & SSH');
    await row('deploy_key').waitFor();
    expect((await row('deploy_key').innerText()).toLowerCase().includes('unknown'), 'unknown');
    expect((await row('id_rsa').innerText()).toLowerCase().includes('warning'), 'warning');
    await main.getByText('user.email is not set: commits will carry a guessed address.').waitFor();
  });

  const opsOf = async (unit) => (await row(unit).locator('[data-help-action]').allInnerTexts()).map((t) => t.trim()).join(',');
  await check('services: only installed databases are listed, each with the operations of its state; a port with a pid has Stop', async () => {
    await tab('Services & ports');
    await row('postgresql.service').waitFor();
    for (const unit of ['mysql.service', 'mariadb.service', 'mongod.service', 'redis-server.service', 'apache2.service', 'docker.service'])
      expect((await main.locator('tr', { hasText: unit }).count()) === 0, `${unit} is not installed, yet listed`);
    expect((await opsOf('postgresql.service')) === 'Restart,Stop,Disable at boot', await opsOf('postgresql.service'));
    expect((await opsOf('nginx.service')) === 'Start,Enable at boot', await opsOf('nginx.service'));
    await main.locator('section', { hasText: 'Running development processes' }).getByText('node server.js --port 3000').waitFor();
    const devPort = main.locator('section', { hasText: 'Local development ports' }).locator('tr', { hasText: 'Development server' });
    await devPort.getByRole('button', { name: 'Stop' }).click();
    await page.getByRole('dialog').waitFor();
    const sent = await page.evaluate(() => window.__mock.last('action_preview'));
    expect(JSON.stringify(sent?.action) === JSON.stringify({ kind: 'process_signal', pid: 1733, signal: 'term' }), JSON.stringify(sent));
    await page.keyboard.press('Escape');
  });

  await check('health: an update check shows its tool, asked once', async () => {
    await tab('Health');
    await main.getByText('Snap-packaged developer tools').waitFor();
    expect((await row('Build essentials').innerText()).includes('gcc + make (sudo apt install build-essential)'), 'a health check and its detail');
    await tab('Toolchains');
    await tab('Health');
    await main.getByText('Snap-packaged developer tools').waitFor();
    const asked = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'devtools.updates').length);
    expect(asked === 1, `the update check is fresh for ten minutes: asked ${asked} times`);
  });

  await h.a11y(page, 'devtools');
  await h.screenshot(page, 'devtools');
  await context.close();

  const local = await open({
    page: 'devtools',
    queries: { ...queries, 'devtools.path': fixture('devtools.path'), 'devtools.ports': fixture('devtools.ports'), 'devtools.updates': fixture('devtools.updates@localonly') },
  });
  await check('health under local-only shows the reason instead of running the update check', async () => {
    await local.page.getByRole('tab', { name: 'Health', exact: true }).click();
    await local.page.getByText(LOCAL_ONLY).waitFor();
  });
  await check('PATH lists the commands shadowed by an earlier directory', async () => {
    await local.page.getByRole('tab', { name: 'Environment & PATH', exact: true }).click();
    await local.page.getByText('python3: /usr/local/bin/python3  /usr/bin/python3').waitFor();
  });
  await check('a port without a pid has no Stop', async () => {
    await local.page.getByRole('tab', { name: 'Services & ports', exact: true }).click();
    const ports = local.page.locator('main section', { hasText: 'Local development ports' });
    await ports.locator('tr', { hasText: 'HTTPS' }).waitFor();
    expect((await ports.locator('tr').filter({ hasText: /HTTPS|mDNS/ }).count()) === 2, 'both listening ports listed');
    expect((await ports.getByRole('button', { name: 'Stop' }).count()) === 0, 'a Stop without a pid');
  });
  await local.context.close();
}
