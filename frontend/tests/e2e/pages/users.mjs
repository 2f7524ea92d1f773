// Users & Groups page with fixture replies: no accounts service or polkit here.
const REFUSED = 'Administrator authentication was cancelled or not authorized';
const PASSWORD = 'c0rrect-horse-battery';

const plan = (title, over = {}) => ({
  title,
  summary: '',
  details: [],
  warnings: [],
  risk: 'medium',
  privileged: true,
  polkit: false,
  confirm_phrase: null,
  commands: [],
  ...over,
});

const failedTask = (id, title) => ({
  id,
  title,
  module: 'users',
  status: 'failed',
  progress: null,
  stage: 'Failed',
  log: [],
  started: '2025-03-01T10:00:00+01:00',
  finished: '2025-03-01T10:00:02+01:00',
  cancellable: false,
  result: null,
  error: { code: 'permission_denied', message: REFUSED, detail: null, recovery: null },
});

export default async function (h) {
  const { open, check, expect, fixture } = h;
  const { page, context } = await open({
    page: 'users',
    queries: {
      'users.list': fixture('users.list'),
      'users.groups': fixture('users.groups'),
      'users.details': fixture('users.details@bob'),
      // The sessions loginctl lists: the fixture machine has no loginctl.
      'users.sessions': fixture('users.sessions@loginctl'),
      'users.logins': fixture('users.logins'),
      'users.sudo': fixture('users.sudo'),
      'users.recommendations': fixture('users.recommendations'),
    },
    plans: {
      user_create: plan('Create user alexd', {
        summary: 'useradd -m -s /bin/bash',
        details: ['Home: /home/alexd; full name: Alex Doe'],
        risk: 'high',
        warnings: ["The new user will be in the 'sudo' group and can administer this computer."],
        undo: 'userdel -r alexd',
      }),
      terminate_session: plan('Terminate session 9', { summary: 'loginctl terminate-session 9' }),
      privileged_read: plan('Read with administrator rights'),
    },
  });
  const dialog = page.getByRole('dialog');
  const runAndFail = async (title) => {
    await dialog.getByRole('button', { name: /^(Run|Authenticate & run)$/ }).click();
    await page.waitForFunction(() => window.__mock.count('action_execute') > 0);
    const id = await page.evaluate(() => `t${window.__mock.count('action_execute')}`);
    await page.evaluate((t) => window.__mock.emit('task', t), failedTask(id, title));
    await dialog.getByText(REFUSED).waitFor();
    await page.keyboard.press('Escape');
    // The user dialog, if one was open, comes back in its place.
    await page.getByText(REFUSED).waitFor({ state: 'hidden' });
  };

  await check('users: people and root are listed; the username is lower case; the password is in no preview field', async () => {
    await page.getByText('@ann').waitFor();
    expect((await page.getByText('@daemon').count()) === 0, 'system accounts hidden');
    expect(await page.locator('tr', { hasText: '@root' }).getByText('Superuser').isVisible(), 'root is Superuser');
    expect(await page.locator('tr', { hasText: '@ann' }).getByText('Administrator').isVisible(), 'ann is in sudo');
    expect(await page.locator('tr', { hasText: '@bob' }).getByText('Standard').isVisible(), 'bob is Standard');
    await page.getByLabel('Username').fill('AlexD');
    expect((await page.getByLabel('Username').inputValue()) === 'alexd', 'lower case');
    await page.getByLabel('Full name').first().fill('Alex Doe');
    await page.getByLabel('Password (optional)').fill(PASSWORD);
    await page.getByRole('switch', { name: 'Administrator' }).click();
    await page.getByRole('button', { name: 'Create user' }).click();
    await dialog.getByText('Create user alexd').waitFor();
    const shown = await dialog.innerText();
    const fields = await dialog.evaluate((d) => [...d.querySelectorAll('input, textarea')].map((i) => i.value));
    expect(!shown.includes(PASSWORD) && !fields.includes(PASSWORD), 'the password shows in the preview');
    const sent = await page.evaluate(() => window.__mock.last('action_preview').action);
    expect(sent.name === 'alexd' && sent.admin === true && sent.password === PASSWORD, JSON.stringify({ ...sent, password: '…' }));
    await page.keyboard.press('Escape');
  });
  await h.a11y(page, 'users');
  await h.screenshot(page, 'users');

  await check('users: the dialog of a standard user, and its password-ageing read refused', async () => {
    await dialog.waitFor({ state: 'hidden' });
    await page.getByText('@bob').click();
    await dialog.getByText('Last login').waitFor();
    expect(await dialog.getByText('Never').isVisible(), 'last login 0 reads Never');
    expect(await dialog.getByRole('button', { name: 'Make administrator' }).isVisible(), 'standard user offers Make administrator');
    await dialog.getByRole('button', { name: 'Load password aging' }).click();
    await dialog.getByText('Read with administrator rights').waitFor();
    await runAndFail('Read password aging');
    await dialog.getByText('Last login').waitFor();
    const sent = await page.evaluate(() => window.__mock.last('action_preview').action);
    expect(sent.kind === 'privileged_read' && sent.what === 'password_aging', JSON.stringify(sent));
  });
  await h.a11y(page, 'users-dialog');

  await check('users: the sudo rules read refused shows the authorisation text; the sudo facts stay', async () => {
    await page.keyboard.press('Escape');
    await page.getByRole('tab', { name: 'Administrators & sudo' }).click();
    await page.getByText('sudo group members').waitFor();
    await page.getByText('No recommendations.').waitFor();
    await page.getByRole('button', { name: 'Inspect sudo rules (admin)' }).click();
    await dialog.getByText('Read with administrator rights').waitFor();
    await runAndFail('Read sudo rules');
    expect(await page.getByText('sudo group members').isVisible(), 'facts stay');
  });

  await check('users: groups list their members; the sudo group is privileged', async () => {
    await page.getByRole('tab', { name: 'Groups' }).click();
    const sudo = page.locator('tr', { has: page.getByRole('cell', { name: 'sudo', exact: true }) });
    await sudo.waitFor();
    expect((await sudo.innerText()).includes('ann'), 'the sudo group lists ann');
    expect(await sudo.getByText('root-equivalent / sensitive').isVisible(), 'sudo is privileged');
    const bob = page.locator('tr', { has: page.getByRole('cell', { name: 'bob', exact: true }) });
    expect((await bob.getByText('root-equivalent / sensitive').count()) === 0, "bob's own group is not");
  });

  await check('users: every session but the current one can be terminated', async () => {
    await page.getByRole('tab', { name: 'Sessions & logins' }).click();
    await page.getByText('192.168.1.44').waitFor();
    // The fixture machine keeps no wtmp.
    await page.getByText('No logins recorded.').waitFor();
    expect((await page.locator('tr', { hasText: 'wayland' }).getByRole('button', { name: 'Terminate' }).count()) === 0, 'current session');
    await page.locator('tr', { hasText: '192.168.1.44' }).getByRole('button', { name: 'Terminate' }).click();
    await dialog.getByText('Terminate session 9').waitFor();
    const sent = await page.evaluate(() => window.__mock.last('action_preview').action);
    expect(sent.kind === 'terminate_session' && sent.session === '9', JSON.stringify(sent));
    await page.keyboard.press('Escape');
  });
  await h.a11y(page, 'users-sessions');
  await context.close();

  // An empty sudo group, root's rights and an empty login history, each said as it is.
  {
    const { page, context } = await h.open({
      page: 'users',
      queries: {
        'users.sudo': h.envelope({ admin_group: null, can_current_user_sudo: true, sudo_group: [], sudoers_d_present: true, timestamp_timeout: 'default 15 min' }, 'partial', "Detailed sudo rules (NOPASSWD etc.) require administrator access: 'Load sudo rules'."),
        'users.recommendations': h.envelope([]),
        'users.sessions': fixture('users.sessions'),
        'users.logins': h.envelope({ history: [], last_login_per_user: [] }),
      },
    });
    await h.check('users: an empty sudo group reads "No members", a missing one "No such group"', async () => {
      await page.getByRole('tab', { name: 'Administrators & sudo' }).click();
      await page.getByText('No members').waitFor();
      await page.getByText('No such group').waitFor();
      h.expect((await page.getByText('Not available').count()) === 0, 'no "Not available"');
    });
    await h.check('users: an empty login history says so', async () => {
      await page.getByRole('tab', { name: 'Sessions & logins' }).click();
      await page.getByText('No logins recorded.').waitFor();
    });
    await h.check("users: the fixture machine's sessions, unknown without loginctl, show only the reason", async () => {
      await page.getByText("Sessions unknown: 'loginctl' is not installed").waitFor();
      h.expect((await page.getByRole('button', { name: 'Terminate' }).count()) === 0, 'no session rows');
    });
    await context.close();
  }
}
