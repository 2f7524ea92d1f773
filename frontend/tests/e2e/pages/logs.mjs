// Logs & Diagnostics with fixture replies: the journal under a partial
// reason and a refused unit, follow mode on the page clock, the export
// reaching the window's download report, boots, application logs, problems
// with their repairs and the before/after comparison.
export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const partial = fixture('logs.query@partial');
  const { page, context } = await open({
    page: 'logs',
    queries: {
      'logs.query': partial,
      'logs.issues': fixture('logs.issues'),
      'logs.boots': fixture('logs.boots'),
      'logs.app_logs': fixture('logs.app_logs'),
      'logs.read_app_log': fixture('logs.read_app_log'),
      'logs.recommendations': fixture('logs.recommendations'),
      'logs.crashes': fixture('logs.crashes'),
      'logs.report': fixture('logs.report'),
      // The fixture machine has never run a diagnostic: two runs to compare.
      'logs.diag_history': fixture('logs.diag_history@two-runs'),
      'logs.repair_history': fixture('logs.repair_history'),
    },
    plans: {
      dpkg_configure: { title: 'Finish interrupted installs', summary: 'Runs dpkg --configure -a.', details: [], warnings: [], risk: 'medium', privileged: true, polkit: true, confirm_phrase: null, commands: ['dpkg --configure -a'], recovery: null, undo: null },
    },
  });
  const main = page.locator('main');
  const rowsOf = (table) => table.locator('tbody tr');
  const messages = () => main.locator('tbody tr td:nth-child(4)').allTextContents();

  await check('the journal shows the partial reason above its rows, with level badges', async () => {
    await main.getByText("Only your own logs are visible. Join the 'adm' group to read system logs.").waitFor();
    expect((await messages()).length === 2, `rows: ${(await messages()).join(' | ')}`);
    const badges = await main.locator('tbody tr td:nth-child(2)').allTextContents();
    expect(badges.join(',') === 'err,warning', `levels ${badges.join(',')}`);
  });
  await h.a11y(page, 'logs');
  await h.screenshot(page, 'logs');

  await check('following polls every 2 s after the cursor and puts new entries first', async () => {
    const newer = (n) =>
      envelope({ count: 1, cursor: `c${n}`, entries: [{ ts: 1765789300 + n, level: 'notice', unit: 'cron.service', ident: 'CRON', message: `live ${n}` }] });
    await page.evaluate(() => window.__mock.calls.splice(0));
    await main.getByRole('button', { name: 'Follow live' }).click();
    await main.getByRole('button', { name: 'Following' }).waitFor();
    await page.evaluate((reply) => window.__mock.setQuery('logs.query', reply), newer(1));
    await page.clock.runFor(2000);
    await main.getByText('live 1').waitFor();
    await page.evaluate((reply) => window.__mock.setQuery('logs.query', reply), newer(2));
    await page.clock.runFor(2000);
    await main.getByText('live 2').waitFor();
    const polls = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'logs.query').map((a) => a.args));
    expect(polls.length === 2, `${polls.length} polls`);
    expect(polls[0].since === '' && polls[0].lines === 200 && polls[0].cursor === partial.data.cursor, `first poll ${JSON.stringify(polls[0])}`);
    expect(polls[1].cursor === 'c1', `second poll after ${polls[1].cursor}`);
    const shown = await messages();
    expect(shown[0] === 'live 2' && shown[1] === 'live 1' && shown.length === 4, `shown ${shown.join(' | ')}`);
    await main.getByRole('button', { name: 'Following' }).click();
    await page.clock.runFor(6000);
    const after = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'logs.query').length);
    expect(after === 2, `${after} polls after stopping`);
  });

  await check('Export saves the shown entries in order and the window’s report names each path', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), main.getByRole('button', { name: 'Export' }).click()]);
    const name = download.suggestedFilename();
    expect(/^logs-\d+\.txt$/.test(name), `file named ${name}`);
    const text = await (await download.createReadStream()).toArray().then((chunks) => Buffer.concat(chunks).toString('utf8'));
    const lines = text.split('\n');
    expect(lines.length === 4 && lines[0].includes('notice cron.service: live 2') && lines[3].includes('warning kernel: usb 1-3'), text);
    for (const path of [`/home/ana/Downloads/${name}`, `/home/ana/Downloads/${name.replace('.txt', ' (1).txt')}`]) {
      await page.evaluate(([n, p]) => window.__mock.emit('download', { name: n, path: p }), [name, path]);
      await page.getByRole('status').filter({ hasText: path }).first().waitFor();
    }
    await page.evaluate((n) => window.__mock.emit('download', { name: n, error: 'No space left on device' }), name);
    await page.getByRole('alert').filter({ hasText: `${name}: No space left on device` }).waitFor();
  });

  await check('a refused unit shows "Invalid unit" as the title and keeps the form', async () => {
    await page.evaluate((reply) => window.__mock.setQuery('logs.query', reply), fixture('logs.query@invalid-unit'));
    await main.getByLabel('Service unit').fill('bad unit!');
    await main.getByRole('button', { name: 'Apply' }).click();
    const panel = main.locator('[data-status="unsupported"]');
    await panel.waitFor();
    const title = await panel.locator('.font-medium').textContent();
    expect(title === 'Invalid unit', `panel title ${title}`);
    expect((await main.getByText('Not available on this system').count()) === 0, 'the general title is shown');
    expect((await main.getByLabel('Service unit').inputValue()) === 'bad unit!', 'the form lost the unit');
    expect(await main.getByRole('button', { name: 'Export' }).isDisabled(), 'Export is enabled without entries');
    await page.evaluate((reply) => window.__mock.setQuery('logs.query', reply), partial);
  });

  await check('boots: the running one reads "current", an unclean one "unclean"; a click opens its log', async () => {
    await main.getByRole('tab', { name: 'Boot logs' }).click();
    const table = main.locator('table').first();
    await rowsOf(table).first().waitFor();
    const shutdown = await table.locator('tbody tr td:nth-child(5)').allTextContents();
    expect(shutdown.join(',') === 'current,ok,unclean', `shutdown column ${shutdown.join(',')}`);
    await main.getByText('Click a boot to view its log.').waitFor();
    await page.evaluate(() => window.__mock.calls.splice(0));
    await rowsOf(table).nth(2).click();
    await main.getByLabel('Log source').waitFor();
    const args = await page.evaluate(() => window.__mock.last('query').args);
    expect(args.source === 'boot' && args.boot === '7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f' && args.since === '', JSON.stringify(args));
  });

  await check('application logs: sizes in KB and a click shows the file', async () => {
    await main.getByRole('tab', { name: 'Application logs' }).click();
    // The tab draws its table once the reply is in.
    await main.locator('tbody tr td:nth-child(2)').nth(1).waitFor();
    const rows = await main.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].slice(0, 2).map((c) => c.innerText.trim()).join('|')));
    expect(rows.join(',') === '/var/log/apt/history.log|1 KB,$HOME/.xsession-errors|0 KB', `rows ${rows.join(',')}`);
    await page.evaluate(() => window.__mock.calls.splice(0));
    await main.locator('tbody tr', { hasText: '.xsession-errors' }).click();
    await main.getByText('XIO:  fatal IO error 11').waitFor();
    const asked = await page.evaluate(() => window.__mock.last('query'));
    expect(asked.name === 'logs.read_app_log' && asked.args.path === '$HOME/.xsession-errors', JSON.stringify(asked));
  });

  await check('problems: the partial reason and each detail; repairs offered only for their kinds', async () => {
    await main.getByRole('tab', { name: 'Detected problems' }).click();
    await main.getByText("Only your own logs are visible. Join the 'adm' group to read system logs.").first().waitFor();
    const problems = main.locator('table').first().locator('tbody tr');
    await problems.filter({ hasText: 'Package installation problems detected' }).getByText('Run Updates → Repair').waitFor();
    const failed = await problems.filter({ hasText: 'Failed unit backup-sync.service' }).locator('td').nth(3).innerText();
    expect(failed.startsWith('Result=exit-code') && failed.includes('ExecMainStatus=23'), `unit detail ${failed}`);
    const card = main.locator('section', { hasText: 'Troubleshooting recommendations & repairs' });
    const rows = card.locator('tbody tr');
    await rows.filter({ hasText: 'Package installation problems detected' }).getByRole('button', { name: 'Repair' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Runs dpkg --configure -a.').waitFor();
    const previewed = await page.evaluate(() => window.__mock.last('action_preview').action);
    expect(previewed.kind === 'dpkg_configure', JSON.stringify(previewed));
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // A restart of the failed unit is a repair of a kind this card does not run; the rest have none.
    expect((await rows.filter({ hasText: 'Failed unit backup-sync.service' }).getByRole('button').count()) === 0, 'the unit restart is offered');
    expect((await rows.count()) === 7 && (await rows.getByRole('button').count()) === 1, `${await rows.getByRole('button').count()} repairs offered`);
  });

  await check('diagnostics: the texts name zorq-diag; the comparison marks what changed', async () => {
    await main.getByRole('tab', { name: 'Diagnostics' }).click();
    await main.getByText('use the zorq-diag diagnostics engine').waitFor();
    const pick = (label, option) => h.pick(main, label, option);
    const [after, before] = fixture('logs.diag_history@two-runs').data;
    const label = async (run) => page.evaluate((ts) => `network ${new Date(ts).toLocaleString()}`, run.ts);
    await pick('Before', await label(before));
    await pick('After', await label(after));
    const card = main.locator('section', { hasText: 'Before/after diagnostic comparison' });
    await card.locator('tbody tr').first().waitFor();
    const rows = await card.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText.trim()).join('|')));
    expect(
      rows.join('\n') ===
        [
          'network: Interfaces|PASS|PASS|',
          'network: Default gateway|WARN|PASS|CHANGED',
          'network: DNS servers|PASS|PASS|',
          'network: Name resolution|FAIL|PASS|CHANGED',
          'network: Gateway reachable|—|PASS|CHANGED',
        ].join('\n'),
      rows.join('\n'),
    );
  });
  await h.a11y(page, 'logs diagnostics');
  await context.close();

  // Without a journal the problem list carries the reason, never "No problems detected".
  {
    const why = 'No journal files were found: systemd-journald keeps no journal on this system, so boot, hardware and network messages were not checked.';
    const { page, context } = await h.open({
      page: 'logs',
      queries: {
        'logs.query': h.envelope(null, 'unsupported', 'No journal files were found: systemd-journald keeps no journal on this system.'),
        'logs.issues': h.envelope({ issues: [], checked: '2025-03-01T10:00:00+01:00' }, 'partial', why),
        'logs.recommendations': h.envelope([], 'partial', why),
        'logs.repair_history': h.envelope([]),
      },
    });
    await h.check('logs: detected problems without a journal give the reason', async () => {
      await page.getByRole('tab', { name: 'Detected problems' }).click();
      await page.getByText(why).first().waitFor();
      h.expect((await page.getByText('No problems detected in logs.').count()) === 0, 'no empty text');
    });
    await context.close();
  }

  // No journal: boots and the kernel's crash parts give the reason, never "No items" or "No OOM kills.".
  {
    const { page, context } = await open({
      page: 'logs',
      queries: {
        'logs.query': envelope(null, 'unsupported', 'No journal files were found: systemd-journald keeps no journal on this system.'),
        'logs.boots': fixture('logs.boots@no-journal'),
        'logs.crashes': fixture('logs.crashes@no-journal'),
      },
    });
    const main = page.locator('main');
    await check('boot logs without a journal: the reason and no table', async () => {
      await main.getByRole('tab', { name: 'Boot logs' }).click();
      await main.getByText('No journal files were found: systemd-journald keeps no journal on this system.').first().waitFor();
      expect((await main.getByText('No items').count()) === 0, '"No items" shown');
      expect((await main.locator('table').count()) === 0, 'a boot table is drawn');
    });
    await check('crashes without a journal: the reason; kernel parts unknown, not none', async () => {
      await main.getByRole('tab', { name: 'Crashes' }).click();
      await main.getByText(/Kernel oops, panics and out-of-memory kills could not be read/).waitFor();
      for (const claim of ['No kernel oops or panic messages.', 'No OOM kills.'])
        expect((await main.getByText(claim).count()) === 0, `"${claim}" shown`);
      expect((await main.getByText('Unknown: this list could not be read.').count()) === 2, 'both kernel lists unknown');
    });
    await context.close();
  }
}
