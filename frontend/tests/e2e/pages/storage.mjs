// Storage: partition buttons, SMART reads, the benchmark result, typed
// confirmation phrases, the folder analyzer and the trash flows.

const plan = (title, over = {}) => ({
  title,
  summary: `${title}.`,
  details: [],
  warnings: [],
  risk: 'low',
  privileged: false,
  polkit: false,
  confirm_phrase: null,
  commands: [],
  ...over,
});

const taskEnd = (id, output, status = 'success') => ({
  id,
  title: 'task',
  module: 'storage',
  status,
  progress: 100,
  stage: 'Done',
  log: [],
  started: '2025-03-01T10:00:00+01:00',
  finished: '2025-03-01T10:00:05+01:00',
  cancellable: false,
  result: { output, verification: { status: 'unverifiable', detail: 'Nothing to compare' } },
  error: null,
});

const ATA = {
  data: {
    model_name: 'WDC WD10EZEX',
    ata_smart_attributes: {
      table: [
        { id: 5, name: 'Reallocated_Sector_Ct', value: 200, worst: 200, thresh: 140, raw: { value: 8, string: '8' } },
        { id: 194, name: 'Temperature_Celsius', value: 112, worst: 98, thresh: 0, raw: { value: 31, string: '31 (Min/Max 18/45)' } },
      ],
    },
  },
  interpretation: { findings: [{ severity: 'warning', text: '8 reallocated sectors' }], note: 'Raw values are vendor-specific.' },
};

const NVME = {
  data: { model_name: 'Samsung SSD 980 1TB', nvme_smart_health_information_log: { percentage_used: 3, media_errors: 0, temperature: 38 } },
  interpretation: { findings: [{ severity: 'ok', text: 'No media errors' }], note: '' },
};

// A task as the program reports it: running first, then its end.
async function finish(page, id, output) {
  await page.evaluate((t) => window.__mock.emit('task', t), { ...taskEnd(id, null), status: 'running', result: null, finished: null });
  await page.evaluate((t) => window.__mock.emit('task', t), taskEnd(id, output));
}

export default async function (h) {
  const { open, check, expect, fixture } = h;
  const devices = fixture('storage.devices@mixed');

  // ---- Devices ----
  {
    const { page, context } = await open({
      page: 'storage',
      // smartmontools installed: Read SMART is offered only then.
      queries: { 'storage.devices': devices, 'storage.smart': fixture('storage.smart@installed') },
      plans: {
        privileged_read: plan('Read SMART data', { privileged: true }),
        format: plan('Format /dev/sdb1 as ext4', { risk: 'critical', privileged: true, confirm_phrase: '/dev/sdb1' }),
        secure_erase_device: plan('Secure erase /dev/sdb', { risk: 'critical', privileged: true, confirm_phrase: 'ERASE /dev/sdb' }),
        partition_create: plan('Create partition on /dev/sdb', { risk: 'critical', privileged: true, confirm_phrase: 'ERASE /dev/sdb' }),
      },
    });
    const card = (path) => page.locator(`[data-disk-card="${path}"]`);
    const row = (path) => page.locator('tr', { has: page.locator('td', { hasText: new RegExp(`^${path.replace(/\//g, '\\/')}$`) }) });
    const buttons = async (path) =>
      (await row(path).locator('td:last-child button').allInnerTexts()).map((t) => t.trim()).filter((t) => t !== '' && t !== 'ext4');

    await check('storage: each partition row offers the buttons its type, file system and mounts allow', async () => {
      await card('/dev/sdb').waitFor();
      const want = {
        '/dev/nvme0n1p1': [],
        '/dev/nvme0n1p2': [],
        '/dev/nvme0n1p3': [],
        '/dev/sdb1': ['Mount', 'Check', 'Repair', 'Format', 'Delete'],
        '/dev/sdb2': ['Check', 'Repair', 'Format', 'Delete'],
        '/dev/mapper/luks-4c53': ['Mount', 'Lock'],
      };
      for (const [path, list] of Object.entries(want)) {
        const got = await buttons(path);
        expect(JSON.stringify(got) === JSON.stringify(list), `${path}: ${JSON.stringify(got)}, want ${JSON.stringify(list)}`);
      }
      expect((await card('/dev/nvme0n1').getByText('System disk').count()) === 1, 'no System disk badge on the NVMe disk');
      expect((await card('/dev/nvme0n1').getByRole('button', { name: 'Secure erase…' }).count()) === 0, 'secure erase offered on the system disk');
      expect((await card('/dev/nvme0n1').getByText('Create / grow partition…').count()) === 0, 'partitioning offered on the system disk');
      expect((await card('/dev/sdb').getByRole('button', { name: 'Safely eject' }).count()) === 1, 'no eject on the USB disk');
      await page.getByText('7 loop devices (snaps) hidden.').waitFor();
    });

    await check('storage: the privileged SMART read draws the ATA attribute table with its findings', async () => {
      await card('/dev/sdb').getByRole('button', { name: 'Read SMART (admin)' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: 'Authenticate & run' }).click();
      await finish(page, 't1', ATA);
      await dialog.getByText('8 reallocated sectors').waitFor();
      await dialog.locator('tr', { hasText: 'Reallocated_Sector_Ct' }).getByText('140').waitFor();
      await dialog.getByText('31 (Min/Max 18/45)').waitFor();
      await dialog.getByText('Raw values are vendor-specific.').waitFor();
      const sent = await page.evaluate(() => window.__mock.last('action_execute'));
      expect(sent.action.kind === 'privileged_read' && sent.action.what === 'smart' && sent.action.arg === '/dev/sdb', JSON.stringify(sent));
      await dialog.getByRole('button', { name: 'Close' }).first().click();
    });

    await check('storage: the privileged SMART read of an NVMe disk lists its health log', async () => {
      await card('/dev/nvme0n1').getByRole('button', { name: 'Read SMART (admin)' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: 'Authenticate & run' }).click();
      await finish(page, 't2', NVME);
      await dialog.getByText('No media errors').waitFor();
      await dialog.getByText('Percentage used').waitFor();
      expect((await dialog.getByText('Reallocated_Sector_Ct').count()) === 0, 'an ATA table for an NVMe read');
      await dialog.getByRole('button', { name: 'Close' }).first().click();
    });

    const phrases = [
      ['Format', '/dev/sdb1', async () => row('/dev/sdb1').getByRole('button', { name: 'Format' }).click(), { kind: 'format', device: '/dev/sdb1', fstype: 'ext4', label: '' }],
      ['Secure erase…', 'ERASE /dev/sdb', async () => card('/dev/sdb').getByRole('button', { name: 'Secure erase…' }).click(), { kind: 'secure_erase_device', device: '/dev/sdb' }],
      [
        'Create partition with a new GPT table',
        'ERASE /dev/sdb',
        async () => {
          const c = card('/dev/sdb');
          if ((await c.getByRole('button', { name: 'Create partition' }).count()) === 0) await c.getByText('Create / grow partition…').click();
          await c.getByLabel('End').fill('4096');
          await h.pick(c, 'Partition table', 'New GPT table (erases all)');
          await c.getByRole('button', { name: 'Create partition' }).click();
        },
        { kind: 'partition_create', disk: '/dev/sdb', start_mib: 0, end_mib: 4096, fstype: 'ext4', new_table: 'gpt' },
      ],
    ];
    for (const [label, phrase, press, action] of phrases) {
      await check(`storage: ${label} runs only once "${phrase}" is typed`, async () => {
        await press();
        const dialog = page.getByRole('dialog');
        await dialog.getByText(phrase, { exact: true }).first().waitFor();
        const runButton = dialog.getByRole('button', { name: 'Authenticate & run' });
        expect(await runButton.isDisabled(), 'Run enabled before the phrase');
        await dialog.locator('#confirm-phrase').fill('/dev/sdb');
        if (phrase !== '/dev/sdb') expect(await runButton.isDisabled(), 'the bare disk path confirmed a wipe');
        await dialog.locator('#confirm-phrase').fill(phrase);
        expect(!(await runButton.isDisabled()), 'Run still disabled with the phrase');
        const previewed = await page.evaluate(() => window.__mock.last('action_preview'));
        expect(JSON.stringify(previewed.action) === JSON.stringify(action), `previewed ${JSON.stringify(previewed.action)}`);
        await dialog.getByRole('button', { name: 'Cancel' }).click();
      });
    }
    await h.a11y(page, 'storage devices');
    await h.screenshot(page, 'storage-devices');
    await context.close();
  }

  // ---- Health: SMART that needs administrator rights ----
  {
    // The fixture machine's kernel log holds storage errors; this is a disk without any.
    const { page, context } = await open({
      page: 'storage',
      queries: { 'storage.devices': devices, 'storage.smart': fixture('storage.smart@permission'), 'storage.errors': fixture('storage.errors@none') },
    });
    await check('storage: SMART that needs administrator rights shows its reason and no empty grid', async () => {
      await page.getByRole('tab', { name: 'Health' }).click();
      await page.getByText('Full SMART data needs administrator rights: use Read SMART.').first().waitFor();
      expect((await page.getByText('Administrator access required').count()) >= 2, 'no permission panel per disk');
      expect((await page.getByText('Controller state').count()) === 0, 'a SMART grid drawn without data');
      await page.getByText('No storage errors found in the kernel log.').waitFor();
    });
    await h.a11y(page, 'storage health');
    await context.close();
  }

  // ---- Benchmark ----
  {
    const { page, context } = await open({
      page: 'storage',
      queries: { 'storage.devices': devices },
      plans: { disk_benchmark: plan('Benchmark /home/ana') },
    });
    await check('storage: the disk benchmark result shows as its grid', async () => {
      await page.getByRole('tab', { name: 'Benchmark' }).click();
      expect(await page.getByRole('button', { name: 'Run benchmark' }).isDisabled(), 'Run benchmark enabled without a folder');
      await page.getByLabel('Folder', { exact: true }).fill('/home/ana');
      await page.getByRole('button', { name: 'Use folder' }).click();
      await page.getByText('Target folder:').waitFor();
      await page.getByRole('button', { name: 'Run benchmark' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: 'Run', exact: true }).click();
      const output = {
        benchmark: { seq_write_mbps: 812.4, seq_read_mbps: 1530.2, rand_read_iops: 41200, rand_write_iops: 23800, rand_read_mbps: 160.9, rand_write_mbps: 93, fstype: 'ext4', method: 'direct I/O' },
      };
      await finish(page, 't1', output);
      const grid = dialog.getByTestId('benchmark-result');
      for (const text of ['812.4 MB/s', '1530.2 MB/s', '41200 IOPS (160.9 MB/s)', '23800 IOPS (93 MB/s)', 'ext4', 'direct I/O'])
        await grid.getByText(text, { exact: true }).waitFor();
      const sent = await page.evaluate(() => window.__mock.last('action_execute'));
      expect(sent.action.dir === '/home/ana' && sent.action.size_mb === 256, JSON.stringify(sent.action));
    });
    await context.close();
  }

  // ---- Folder analyzer, Large files and Trash ----
  {
    const { page, context } = await open({
      page: 'storage',
      queries: {
        'storage.devices': devices,
        'storage.analyze': fixture('storage.analyze@zt'),
        'storage.compare': fixture('storage.compare@first'),
        'storage.largest': fixture('storage.largest@zt'),
        'files.trash': fixture('files.trash@two'),
      },
      plans: {
        file_trash: plan('Move 2 items to Trash'),
        trash_restore: plan('Restore 1 item from Trash'),
        trash_empty: plan('Empty Trash', { risk: 'high' }),
      },
    });
    const calls = (name) => page.evaluate((n) => window.__mock.all('query').filter((a) => a.name === n).map((a) => a.args), name);

    await check('storage: the folder analyzer drills into a folder row and stays on a file row', async () => {
      await page.getByRole('tab', { name: 'Folder analyzer' }).click();
      await page.getByText('Pick a folder to analyze').waitFor();
      await page.getByLabel('Folder', { exact: true }).fill('/home/ana/zt');
      await page.getByRole('button', { name: 'Scan' }).click();
      await page.getByTestId('analyzer-total').getByText('120.4 MB').waitFor();
      const treemap = page.getByRole('img', { name: 'Directory size treemap' });
      await treemap.locator('canvas').waitFor();
      // big.bin covers nearly all of it: its tile names it under the pointer.
      const box = await treemap.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await treemap.getByText('big.bin').waitFor();
      await treemap.getByText('120.0 MB').waitFor();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height + 40);
      await treemap.getByText('big.bin').waitFor({ state: 'detached' });
      await page.locator('tr', { hasText: 'big.bin' }).getByText('99.7%').waitFor();
      await page.locator('tr', { hasText: 'd1' }).first().click();
      expect((await calls('storage.analyze')).length === 1, 'a file row started a scan');
      await page.evaluate((r) => window.__mock.setQuery('storage.analyze', r), fixture('storage.analyze@sub'));
      await page.locator('tr', { hasText: 'sub' }).first().click();
      await page.getByTestId('analyzer-total').getByText('in /home/ana/zt/sub').waitFor();
      const analyze = await calls('storage.analyze');
      const compare = await calls('storage.compare');
      expect(analyze.at(-1).path === '/home/ana/zt/sub' && analyze.at(-1).depth === 2, JSON.stringify(analyze));
      expect(compare.at(-1).path === '/home/ana/zt/sub', JSON.stringify(compare));
      expect((await page.getByLabel('Folder', { exact: true }).inputValue()) === '/home/ana/zt/sub', 'the picker still shows the old folder');
    });

    await check('storage: a folder scanned twice shows the change of each subfolder between the scans', async () => {
      await page.getByText('Record a snapshot, then another one later to compare.').waitFor();
      await page.evaluate((r) => window.__mock.setQuery('storage.compare', r), fixture('storage.compare@compared'));
      await page.getByLabel('Folder', { exact: true }).fill('/home/ana/zt2');
      await page.getByRole('button', { name: 'Scan' }).click();
      const card = page.locator('section', { hasText: 'Change since previous scan' });
      await card.getByText('51.0 KB → 87.5 KB', { exact: false }).waitFor();
      const grown = card.locator('tr', { hasText: 'c' }).filter({ hasText: '9.0 KB' });
      await grown.first().waitFor();
      const names = await card.locator('tbody tr td:first-child').allTextContents();
      expect(JSON.stringify(names) === JSON.stringify(['a', 'c', 'b']), JSON.stringify(names));
    });

    await check('storage: moving two selected large files to Trash sends exactly those and scans again', async () => {
      await page.getByRole('tab', { name: 'Large files' }).click();
      await page.getByLabel('Folder', { exact: true }).fill('/home/ana/zt');
      await page.getByRole('button', { name: 'Scan' }).click();
      await page.getByText('6 entries scanned').waitFor();
      expect(await page.getByRole('button', { name: 'Move 0 to Trash' }).isDisabled(), 'trash enabled without a selection');
      await page.locator('tr', { hasText: 'disk.img' }).getByRole('checkbox').click();
      await page.locator('tr', { hasText: 'video.mkv' }).getByRole('checkbox').click();
      await page.getByRole('button', { name: 'Move 2 to Trash' }).click();
      const before = (await calls('storage.largest')).length;
      await page.getByRole('dialog').getByRole('button', { name: 'Run', exact: true }).click();
      const sent = await page.evaluate(() => window.__mock.last('action_execute'));
      expect(
        JSON.stringify(sent.action) === JSON.stringify({ kind: 'file_trash', paths: ['/home/ana/zt/disk.img', '/home/ana/zt/video.mkv'] }),
        JSON.stringify(sent.action),
      );
      await finish(page, 't1', { moved: 2 });
      await page.waitForFunction((n) => window.__mock.all('query').filter((a) => a.name === 'storage.largest').length > n, before);
      await page.getByRole('dialog').getByRole('button', { name: 'Close' }).first().click();
    });

    await check('storage: trash restores the selected item and empties the rest', async () => {
      await page.getByRole('tab', { name: 'Trash' }).click();
      await page.getByText('2 items, 470.8 KB · auto-empty: after 30 days').waitFor();
      expect(await page.getByRole('button', { name: 'Restore 0' }).isDisabled(), 'Restore enabled with nothing selected');
      await page.locator('tr', { hasText: '/home/ana/zt/empty.txt' }).getByRole('checkbox').click();
      await page.getByRole('button', { name: 'Restore 1' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Run', exact: true }).click();
      let sent = await page.evaluate(() => window.__mock.last('action_execute'));
      expect(JSON.stringify(sent.action) === JSON.stringify({ kind: 'trash_restore', ids: ['empty.txt.trashinfo'] }), JSON.stringify(sent.action));
      const before = (await calls('files.trash')).length;
      await finish(page, 't2', {});
      await page.waitForFunction((n) => window.__mock.all('query').filter((a) => a.name === 'files.trash').length > n, before);
      await page.getByRole('dialog').getByRole('button', { name: 'Close' }).first().click();
      await page.getByRole('button', { name: 'Empty Trash' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Run', exact: true }).click();
      sent = await page.evaluate(() => window.__mock.last('action_execute'));
      expect(sent.action.kind === 'trash_empty', JSON.stringify(sent.action));
      await page.evaluate((r) => window.__mock.setQuery('files.trash', r), fixture('files.trash@empty'));
      await finish(page, 't3', {});
      await page.getByRole('dialog').getByRole('button', { name: 'Close' }).first().click();
      await page.getByText('0 items, 0 B').waitFor();
      expect(await page.getByRole('button', { name: 'Empty Trash' }).isDisabled(), 'Empty Trash enabled on an empty trash');
    });
    await h.a11y(page, 'storage trash');
    await h.screenshot(page, 'storage-trash');
    await context.close();
  }

  // df's figures with the reserved share named; a trend of less than a day is no trend yet.
  {
    const GB = 2 ** 30;
    const usage = [{ device: '/dev/vda', mount: '/', fstype: 'ext4', total: 252 * GB, available: 62 * GB, used: 34 * GB, used_pct: 35.4, reserved: 156 * GB, removable: false, kind: 'SSD' }];
    const history = { note: 'Projection is a linear extrapolation of observed growth, not a prediction.', points: [{ ts: 1765900000000, mounts: [{ mount: '/', used: 30 * GB, total: 252 * GB }] }, { ts: 1765903600000, mounts: [{ mount: '/', used: 32.4 * GB, total: 252 * GB }] }], trend: [{ mount: '/', change: 2.4 * GB, per_day: 0, days_observed: 0.04, days_until_full: null }] };
    const { page, context } = await h.open({
      page: 'storage',
      queries: {
        'storage.usage': h.envelope(usage),
        'storage.encryption': h.envelope({ root_encrypted: false, home_encrypted: false, swap_encrypted_or_none: true, cryptsetup_installed: false, luks_devices: [] }),
        'storage.fstab': h.envelope({ fstab: [] }),
        'storage.history': h.envelope(history),
      },
    });
    await h.check('storage: usage reads df\'s share and names the reserved space', async () => {
      await page.getByRole('tab', { name: 'Usage' }).click();
      await page.getByText('34.0 GB used (35.4%)').waitFor();
      await page.getByText('156.0 GB reserved for the system').waitFor();
    });
    await h.check('storage: less than a day of history is not enough for a trend', async () => {
      await page.getByRole('tab', { name: 'Trends' }).click();
      await page.getByText('Not enough history yet').waitFor();
      h.expect((await page.getByText('not growing').count()) === 0, 'no "not growing"');
    });
    await h.screenshot(page, 'storage-trends-short');
    await context.close();
  }
}
