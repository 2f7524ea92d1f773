// Security & Privacy page with fixture replies: no ufw, journal or polkit here.
const REFUSED = 'Administrator authentication was cancelled or not authorized';

const plan = (title, over = {}) => ({
  title,
  summary: '',
  details: [],
  warnings: [],
  risk: 'low',
  privileged: true,
  polkit: false,
  confirm_phrase: null,
  commands: [],
  ...over,
});

const task = (id, over) => ({
  id,
  title: 'Read with administrator rights',
  module: 'security',
  status: 'succeeded',
  progress: 100,
  stage: 'Done',
  log: [],
  started: '2025-03-01T10:00:00+01:00',
  finished: '2025-03-01T10:00:02+01:00',
  cancellable: false,
  result: null,
  error: null,
  ...over,
});

const UFW = {
  status: 'active',
  defaults: 'deny (incoming), allow (outgoing), disabled (routed)',
  logging: 'on (low)',
  rules: [
    { number: 1, to: '22/tcp', action: 'LIMIT IN', from: 'Anywhere' },
    { number: 2, to: '631', action: 'ALLOW IN', from: '192.168.1.0/24' },
  ],
};

export default async function (h) {
  const { open, check, expect, fixture } = h;
  const { page, context } = await open({
    page: 'security',
    queries: {
      'security.score': h.envelope({ score: 72, method: 'Weighted checks', checks: [] }),
      'security.firewall': fixture('security.firewall@ufw'),
      // The fixture machine's kernel has no AppArmor module loaded, and a partial reply is read only then.
      'security.apparmor': fixture('security.apparmor@enabled'),
      'security.secureboot': fixture('security.secureboot'),
      'storage.encryption': fixture('storage.encryption@security'),
      'security.permissions': fixture('security.permissions'),
      'security.certs': fixture('security.certs'),
      'security.usb': fixture('security.usb'),
      'security.events': fixture('security.events'),
      'security.logins': fixture('security.logins'),
      'security.users': fixture('security.users'),
      'security.sudo': fixture('security.sudo'),
      'security.privacy': fixture('security.privacy'),
      'security.browsers': h.envelope([]),
    },
    plans: {
      privileged_read: plan('Read with administrator rights'),
      ufw_delete: plan('Delete firewall rule 2', { risk: 'medium', summary: 'ufw --force delete 2' }),
      ufw_enable: plan('Enable the firewall'),
      set_gsetting: plan('Change show-in-lock-screen', { privileged: false, details: ['Current value: true'] }),
      chmod: plan('Set mode 600 on $HOME/.ssh/id_ed25519', { privileged: false }),
    },
  });
  const dialog = page.getByRole('dialog');
  const run = async () => {
    await dialog.getByRole('button', { name: /^(Run|Authenticate & run)$/ }).click();
    await page.waitForFunction(() => window.__mock.count('action_execute') > 0);
    return page.evaluate(() => `t${window.__mock.count('action_execute')}`);
  };

  await check('security: the firewall needs the administrator, then its rules come from the privileged read', async () => {
    await page.getByRole('tab', { name: 'Firewall' }).click();
    await page.getByText("Firewall rules are readable only by root. Use 'Load rules' (administrator) to view them.").waitFor();
    expect(await page.getByText('Disabled', { exact: true }).isVisible(), 'UFW (config) reads Disabled');
    expect(await page.getByRole('button', { name: 'Enable firewall' }).isVisible(), 'disabled firewall offers Enable');
    await page.getByRole('button', { name: 'Load rules (admin)' }).click();
    await dialog.getByText('Read with administrator rights').waitFor();
    const id = await run();
    await page.evaluate((t) => window.__mock.emit('task', t), task(id, { result: { output: { data: UFW } } }));
    await dialog.getByText('192.168.1.0/24').waitFor();
    expect(await dialog.getByText('on (low)').isVisible(), 'logging line');
    await dialog.locator('tr', { hasText: '192.168.1.0/24' }).getByRole('button', { name: 'Delete' }).click();
    await dialog.getByText('Delete firewall rule 2').waitFor();
    const sent = await page.evaluate(() => window.__mock.last('action_preview').action);
    expect(sent.kind === 'ufw_delete' && sent.number === 2, JSON.stringify(sent));
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
  });
  await h.a11y(page, 'security-firewall');

  const row = (path) => page.locator('tr', { has: page.getByRole('cell', { name: path, exact: true }) });
  await check('security: AppArmor answers partially; only a failed private key offers Fix (600)', async () => {
    await page.getByRole('tab', { name: 'System protection' }).click();
    await page.getByText("Per-profile enforce/complain status requires administrator access ('Load profiles').").waitFor();
    expect(await page.locator('dd', { hasText: /^3$/ }).isVisible(), 'profiles on disk');
    // The keys come from a reply of their own, which may land after AppArmor's.
    await row('$HOME/.ssh/id_ed25519').getByRole('button', { name: 'Fix (600)' }).waitFor();
    expect(await row('$HOME/.ssh/id_rsa').getByRole('button', { name: 'Fix (600)' }).isVisible(), 'the other readable key');
    // A failed folder and a warned home are no private keys.
    expect((await row('$HOME/.ssh').getByRole('button').count()) === 0, 'the ~/.ssh row offers a fix');
    expect((await page.getByRole('button', { name: 'Fix (600)' }).count()) === 2, 'two fixes');
    await page.getByText('1 expired · 1 expiring within 30 days').waitFor();
    expect(await row('CN = vpn.example.org').isVisible(), 'the expired certificate');
  });
  await h.a11y(page, 'security-system');
  await h.screenshot(page, 'security-system');

  await check('security: logins and the auth-log read refused with the authorisation text', async () => {
    await page.getByRole('tab', { name: 'Accounts & logins' }).click();
    await page.getByText('Failed authentication events (30 days):').waitFor();
    expect((await page.getByText('Failed authentication events (30 days):').innerText()).endsWith(': 2'), 'two failures');
    expect(await page.getByText('Failed password for invalid user admin').first().isVisible(), 'failed login row');
    expect(await page.getByText('Administrator (sudo) account').isVisible(), "ann's finding");
    expect(await page.getByText(fixture('security.logins')._availability.reason).isVisible(), 'the partial reason');
    await page.getByRole('button', { name: 'Full auth log (admin)' }).click();
    await dialog.getByText('Read with administrator rights').waitFor();
    const id = await run();
    await page.evaluate(
      ([t, msg]) => window.__mock.emit('task', { ...t, status: 'failed', error: { code: 'permission_denied', message: msg } }),
      [task(id, {}), REFUSED],
    );
    await dialog.getByText(REFUSED).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    expect(await page.getByText('Failed authentication events (30 days):').isVisible(), 'the unprivileged content stays');
  });

  await check('security: event logs switch lists without a new query', async () => {
    await page.getByRole('tab', { name: 'Event logs' }).click();
    await page.getByText('Failed password for invalid user admin').waitFor();
    const before = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'security.events').length);
    await page.getByRole('tab', { name: 'sudo', exact: true }).click();
    await page.getByText('COMMAND=/usr/bin/apt update').waitFor();
    await page.getByRole('tab', { name: 'PolicyKit' }).click();
    await page.getByText('COMMAND=/usr/lib/zerlap-orvan/zorq-helper').waitFor();
    await page.getByRole('tab', { name: 'Firewall blocks' }).click();
    await page.getByText('[UFW BLOCK] IN=wlp2s0').waitFor();
    await page.getByRole('tab', { name: 'Audit' }).click();
    await page.getByText('profile="snap.firefox.firefox" name="/etc/fstab"').waitFor();
    const after = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'security.events').length);
    expect(before === after, `security.events asked ${after - before} more times`);
  });
  await h.a11y(page, 'security-events');

  await check('security: privacy settings gsettings does not answer read "—" and offer no switch', async () => {
    await page.getByRole('tab', { name: 'Privacy' }).click();
    const lock = page.locator('tr', { hasText: 'Show notifications on lock screen' });
    await lock.waitFor();
    expect((await lock.innerText()).includes('—'), 'no value reads —');
    expect((await page.getByRole('button', { name: /^Turn (on|off)$/ }).count()) === 0, 'an unknown setting offers a switch');
    expect(await page.getByText('nobody').isVisible(), 'no camera user');
  });
  await h.a11y(page, 'security-privacy');
  await context.close();

  // The fixture machine has no GNOME session: its settings come from one.
  {
    const { page, context } = await open({
      page: 'security',
      queries: { 'security.privacy': fixture('security.privacy@gnome-session'), 'security.browsers': h.envelope([]) },
      plans: { set_gsetting: plan('Change show-in-lock-screen', { privileged: false, details: ['Current value: true'] }) },
    });
    const dialog = page.getByRole('dialog');
    await check('security: privacy rows read in words; only on/off settings offer a switch', async () => {
      await page.getByRole('tab', { name: 'Privacy' }).click();
      const lock = page.locator('tr', { hasText: 'Show notifications on lock screen' });
      await lock.waitFor();
      expect((await lock.innerText()).includes('Yes'), 'the stored value');
      expect((await page.locator('tr', { hasText: 'Old files age (days)' }).innerText()).includes('30'), 'a number as itself');
      const table = await page.locator('main table').first().innerText();
      expect(!/\b(true|false|uint32)\b/.test(table), `no raw GVariant value: ${table}`);
      expect((await page.locator('tr', { hasText: 'Recent files max age (days)' }).getByRole('button').count()) === 0, 'a number offers nothing');
      expect(await page.locator('tr', { hasText: 'Location services' }).getByRole('button', { name: 'Turn on' }).isVisible(), 'false offers Turn on');
      expect(await page.getByText('nobody').isVisible(), 'no camera user');
      await lock.getByRole('button', { name: 'Turn off' }).click();
      await dialog.getByText('Change show-in-lock-screen').waitFor();
      const sent = await page.evaluate(() => window.__mock.last('action_preview').action);
      expect(sent.kind === 'set_gsetting' && sent.key === 'lock-notifications' && sent.value === 'false', JSON.stringify(sent));
      await page.keyboard.press('Escape');
    });
    await context.close();
  }

  // The fixture machine's journal has audit and PolicyKit records: these lists empty.
  {
    const events = fixture('security.events');
    const { page, context } = await open({
      page: 'security',
      queries: {
        'security.events': { ...events, data: { ...events.data, audit: [], pkexec: [] } },
        'security.apparmor': fixture('security.apparmor'),
        'security.secureboot': fixture('security.secureboot'),
        'storage.encryption': fixture('storage.encryption@security'),
        ...Object.fromEntries(['security.permissions', 'security.certs', 'security.usb'].map((q) => [q, fixture(q)])),
      },
    });
    await check('security: AppArmor not loaded answers in full: no note, the profiles on disk counted', async () => {
      await page.getByRole('tab', { name: 'System protection' }).click();
      await page.locator('dd', { hasText: /^3$/ }).waitFor();
      expect((await page.getByText('Load profiles').count()) === 0, 'the partial note shows');
      await page.getByText('mokutil not installed').waitFor();
    });
    await check('security: an empty audit list without auditd says so; another empty list reads "No events."', async () => {
      await page.getByRole('tab', { name: 'Event logs' }).click();
      await page.getByRole('tab', { name: 'Audit' }).click();
      await page.getByText('auditd is not installed; kernel audit events are limited.').waitFor();
      await page.getByRole('tab', { name: 'PolicyKit' }).click();
      await page.getByText('No events.').waitFor();
    });
    await context.close();
  }

  // No journal: the event logs give the reason, never "No events.".
  {
    const { page, context } = await open({
      page: 'security',
      queries: { 'security.events': fixture('security.events@no-journal'), 'security.logins': fixture('security.logins@no-journal') },
    });
    const main = page.locator('main');
    await check('event logs without a journal: the reason, no "No events."', async () => {
      await main.getByRole('tab', { name: 'Event logs' }).click();
      await main.getByText('No journal files were found: systemd-journald keeps no journal on this system.').first().waitFor();
      expect((await main.getByText('No events.').count()) === 0, '"No events." shown');
    });
    await context.close();
  }
}
