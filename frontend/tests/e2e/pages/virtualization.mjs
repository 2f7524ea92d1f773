// Containers & VMs with fixture replies: this machine has no Docker, Podman or libvirt.
const ROW_BUTTONS = [
  ['web', ['Restart', 'Stop', 'Pause']],
  ['worker', ['Resume']],
  ['db-old', ['Start', 'Remove']],
];

const PREVIEWS = [
  ['web', 'Stop', { kind: 'docker', id: 'a1b2c3d4e5f6', op: 'stop' }],
  ['worker', 'Resume', { kind: 'docker', id: 'b2c3d4e5f6a1', op: 'unpause' }],
  ['db-old', 'Remove', { kind: 'docker', id: 'c3d4e5f6a1b2', op: 'remove' }],
];

const plan = (title) => ({
  title,
  summary: title,
  details: [],
  warnings: [],
  risk: 'medium',
  privileged: false,
  steps: [{ label: title }],
  confirm_phrase: null,
});

export default async function (h) {
  const { open, check, expect, fixture } = h;
  const queries = {};
  for (const name of [
    'containers.overview@docker',
    'containers.list@docker',
    'containers.stats@docker',
    'containers.images@docker',
    'containers.volumes@docker',
    'containers.networks@docker',
    'containers.df@docker',
    'containers.compose@docker',
    'containers.health@docker',
    'containers.inspect@docker',
    'containers.logs@docker',
    'containers.podman@podman',
    'virt.capabilities',
    'virt.vms@libvirt',
    'virt.vm_details@libvirt',
    'virt.virtualbox@vboxmanage',
  ])
    queries[name.replace(/@.*$/, '')] = fixture(name);
  const { page, context } = await open({ page: 'virtualization', queries, plans: { docker: plan('Container action'), podman: plan('Podman container action'), compose: plan('Compose project') } });
  const row = (text) => page.locator('tr', { hasText: text }).first();
  const tab = (name) => page.getByRole('tab', { name, exact: true }).click();

  await check('containers show their state, stats and the buttons their state allows', async () => {
    await row('web').waitFor();
    for (const [name, buttons] of ROW_BUTTONS) {
      const labels = (await row(name).locator('td').last().getByRole('button').allInnerTexts()).map((t) => t.trim());
      expect(JSON.stringify(labels) === JSON.stringify(buttons), `${name}: ${labels}`);
    }
    expect((await row('web').innerText()).includes('50.0 MB'), 'memory of the running container');
    expect((await row('web').innerText()).includes('1.0 MB / 2.0 KB'), 'network of the running container');
    expect(!(await row('worker').innerText()).includes('MB'), 'no stats for the paused container');
  });

  await check('each container action previews its own action', async () => {
    for (const [name, label, action] of PREVIEWS) {
      await row(name).getByRole('button', { name: label, exact: true }).click();
      await page.getByRole('dialog').waitFor();
      const sent = await page.evaluate(() => window.__mock.last('action_preview'));
      expect(JSON.stringify(sent?.action) === JSON.stringify(action), `${label}: ${JSON.stringify(sent)}`);
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    }
  });

  await check('the detail dialog shows logs and limits', async () => {
    await row('web').locator('td').first().click();
    await page.getByText('start worker processes').waitFor();
    await page.getByRole('tab', { name: 'Configuration' }).click();
    const text = await page.getByRole('dialog').innerText();
    expect(text.includes('unlimited') && text.includes('1.5'), 'memory unlimited, 1.5 CPUs');
    expect(text.includes('API_TOKEN=********'), 'masked environment');
    await page.keyboard.press('Escape');
  });

  await check('a volume in use cannot be deleted', async () => {
    await tab('Volumes');
    await row('shop_db').waitFor();
    expect(await row('shop_db').getByRole('button', { name: 'Delete…' }).isDisabled(), 'used volume');
    expect(!(await row('scratch').getByRole('button', { name: 'Delete…' }).isDisabled()), 'unused volume');
    expect((await row('scratch').innerText()).includes('—'), 'unknown size');
  });

  await check('Compose projects: buttons only with a folder', async () => {
    await tab('Compose');
    const shop = page.locator('section', { hasText: '/home/ana/shop' });
    await shop.waitFor();
    // The section's own buttons, not the table's sortable headers.
    const ops = (await shop.locator('[data-help-action="compose"]').allInnerTexts()).map((t) => t.trim());
    expect(JSON.stringify(ops) === JSON.stringify(['up', 'stop', 'start', 'restart', 'pull', 'down']), `shop: ${ops}`);
    await shop.getByRole('button', { name: 'down', exact: true }).click();
    await page.getByRole('dialog').waitFor();
    const sent = await page.evaluate(() => window.__mock.last('action_preview'));
    expect(JSON.stringify(sent?.action) === JSON.stringify({ kind: 'compose', dir: '/home/ana/shop', op: 'down' }), JSON.stringify(sent));
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    const orphan = page.locator('section', { hasText: 'orphan-cache-1' });
    expect((await orphan.locator('[data-help-action]').count()) === 0, 'orphan has no buttons');
  });

  await check('health shows the OOM kill and cuts the check output', async () => {
    await tab('Health');
    await row('db-old').waitFor();
    expect((await row('db-old').innerText()).includes('OOM'), 'OOM badge');
    expect((await row('db-old').innerText()).includes('none defined'), 'no health check');
    const out = await row('web').locator('td').last().innerText();
    expect(out.length === 120, `cut at 120: ${out.length}`);
  });

  await check('Podman containers with their buttons', async () => {
    await tab('Podman');
    await row('toolbox').waitFor();
    const text = (await page.locator('main').innerText()).toLowerCase();
    expect(text.includes('2 containers') && text.includes('3 images'), 'badges');
    await row('builder').getByRole('button', { name: 'Start' }).click();
    await page.getByRole('dialog').waitFor();
    const sent = await page.evaluate(() => window.__mock.last('action_preview'));
    expect(sent?.action?.kind === 'podman' && sent.action.id === 'e'.repeat(64), JSON.stringify(sent));
    await page.keyboard.press('Escape');
  });

  await check('virtual machines by state, their details and snapshot buttons', async () => {
    await tab('Virtual machines');
    await row('debian12').waitFor();
    const buttons = async (name) => (await row(name).locator('td').last().getByRole('button').allInnerTexts()).map((t) => t.trim());
    expect(JSON.stringify(await buttons('debian12')) === '["Start"]', 'shut off');
    expect(JSON.stringify(await buttons('win11')) === '["Resume"]', 'paused');
    expect((await buttons('ubuntu-test')).length === 4, 'running');
    expect((await page.locator('main').innerText()).includes('bare metal'), 'bare metal');
    expect((await page.getByText('VMware not detected').count()) === 1, 'VMware note from the reply');
    await row('ubuntu-test').locator('td').first().click();
    await page.getByText('VM ubuntu-test: resources, storage, network & snapshots').waitFor();
    const create = page.getByRole('button', { name: 'Create snapshot' });
    expect(await create.isDisabled(), 'disabled without a name');
    await page.getByLabel('Snapshot name').fill('before-upgrade');
    expect(!(await create.isDisabled()), 'enabled with a name');
  });

  await h.a11y(page, 'virtualization');
  await h.screenshot(page, 'virtualization');
  await context.close();

  // Without Docker and libvirt: the reasons show and the tabs still switch.
  const bare = await open({
    page: 'virtualization',
    queries: {
      ...queries,
      'containers.overview': fixture('containers.overview@nosocket'),
      'containers.list': fixture('containers.list@nosocket'),
      'virt.vms': fixture('virt.vms@nolibvirt'),
    },
  });
  await check('without Docker the availability panel shows and the tabs switch', async () => {
    const p = bare.page;
    await p.getByText('Docker daemon is not running (start docker.service)').first().waitFor();
    await p.getByRole('tab', { name: 'Virtual machines' }).click();
    await p.getByText('libvirt is not installed (sudo apt install libvirt-daemon-system libvirt-clients).').waitFor();
    expect((await p.getByText('No libvirt virtual machines.').count()) === 0, 'no positive empty text under the reason');
  });
  await bare.context.close();

  // With the daemon down, Compose and Health say so instead of "nothing".
  {
    const down = 'Docker daemon is not running (start docker.service)';
    const { page, context } = await h.open({
      page: 'virtualization',
      queries: {
        'containers.overview': h.envelope(null, 'unsupported', down),
        'containers.list': h.envelope(null, 'unsupported', down),
        'containers.compose': h.envelope({ compose_ls: null, projects: [] }, 'unsupported', down),
        'containers.health': h.envelope([], 'unsupported', down),
      },
    });
    await h.check('containers: Compose and Health with the daemon down show its reason', async () => {
      await page.getByRole('tab', { name: 'Compose' }).click();
      await page.locator('main').getByText(down).first().waitFor();
      h.expect((await page.getByText('No Docker Compose projects detected.').count()) === 0, 'no Compose empty text');
      await page.getByRole('tab', { name: 'Health' }).click();
      await page.locator('main').getByText(down).first().waitFor();
      h.expect((await page.getByText('No containers.').count()) === 0, 'no Health empty text');
    });
    await context.close();
  }
}
