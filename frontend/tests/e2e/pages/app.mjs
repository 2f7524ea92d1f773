// App Settings: every tab, and the local API tab with keys, usage and a revoked key.
import { afterWelcome } from './help.mjs';

export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const status = fixture('api.status');
  const firstRun = fixture('app.first_run');
  const lastQuery = (page, name) => page.evaluate((n) => window.__mock.all('query').filter((a) => a.name === n).at(-1), name);

  // The fixture machine has never saved preferences: its first window welcomes.
  {
    const { page, context } = await open({ page: 'app', queries: { 'app.first_run': firstRun } });
    await check('app: a first run welcomes with the missing tools, and Continue records it', async () => {
      const welcome = page.getByRole('dialog');
      await welcome.getByText('Welcome to Zerlap Orvan').waitFor();
      await welcome.getByText(`Optional tools not installed (${firstRun.data.missing.length}):`).waitFor();
      await welcome.getByText('Your account can authorise administrator operations').waitFor();
      await welcome.getByText('GNU parted — Partition management').waitFor();
      await h.a11y(page, 'app-welcome');
      await welcome.getByRole('button', { name: 'Continue' }).click();
      await welcome.waitFor({ state: 'detached' });
      const sent = await lastQuery(page, 'app.save_prefs');
      expect(sent?.args.prefs.first_run_done === true, `saved ${JSON.stringify(sent)}`);
    });
    await context.close();
  }

  const { page, context } = await open({
    page: 'app',
    queries: {
      'app.prefs': envelope({ first_run_done: true, font_scale: 1, dashboard: { layout: 'comfortable', widgets: [{ id: 'cpu', visible: true }, { id: 'mem', visible: false }] } }),
      'app.capabilities': fixture('app.capabilities'),
      'app.version': fixture('app.version'),
      'app.first_run': afterWelcome(firstRun),
      'app.diagnostics': fixture('app.diagnostics'),
      'app.plugins': fixture('app.plugins'),
      'api.status': status,
      'api.keys': fixture('api.keys'),
      'api.usage': fixture('api.usage'),
      'api.create_key': envelope({ id: 'k3', key: 'zq_e2eFullSecretKey0123456789', note: 'This is the only time the key is shown.' }),
      'api.revoke_key': envelope({ revoked: 'k2' }),
      'api.openapi': envelope({ openapi: '3.0.3', paths: {} }),
      'app.reset_prefs': envelope({ reset: true, backup: '/home/ana/.config/zerlap-orvan/settings.json.bak' }),
    },
  });

  await check('app: the general tab saves text size 125 % as 1.25 and the root font follows', async () => {
    await page.getByText('Comfortable').waitFor();
    await page.getByText('1 visible').waitFor();
    // The notice shows for 2.5 s of page time: on a busy machine a poll can
    // miss it, so the page itself notes when it appears.
    await page.evaluate(() => {
      window.__savedNotice = false;
      new MutationObserver((_, seen) => {
        if (!window.document.body.textContent.includes('Preferences saved')) return;
        window.__savedNotice = true;
        seen.disconnect();
      }).observe(window.document.body, { childList: true, subtree: true, characterData: true });
    });
    await h.pick(page, 'Text size', '125%');
    await page.waitForFunction(() => window.__savedNotice === true);
    const sent = await lastQuery(page, 'app.save_prefs');
    expect(sent.name === 'app.save_prefs' && sent.args.prefs.font_scale === 1.25, `saved ${JSON.stringify(sent)}`);
    const px = await page.evaluate(() => window.getComputedStyle(window.document.documentElement).fontSize);
    expect(px === '17.5px', `root font size ${px}`);
  });

  for (const [tab, text] of [
    ['Feature availability', 'busctl not installed'],
    // Ann of the fixture machine: in the sudo group, not root.
    ['Permissions', 'The app runs as your normal user — never as root.'],
    ['Backup & restore settings', 'Reset preferences to defaults'],
    ['Diagnostics', 'Report a problem or give feedback'],
    ['Plugins & CLI', 'plugin.json: JSON: missing field `provider`'],
  ]) {
    await check(`app: the ${tab} tab`, async () => {
      await page.getByRole('tab', { name: tab }).click();
      if (tab === 'Backup & restore settings') {
        await page.getByRole('button', { name: 'Reset preferences' }).click();
        await page.getByText('Reset all preferences to defaults?').waitFor();
        await page.getByRole('button', { name: 'Cancel' }).click();
        expect(!(await page.evaluate(() => window.__mock.calls.some(([c, a]) => c === 'query' && a.name === 'app.reset_prefs'))), 'cancel reset still called the program');
      } else {
        await page.getByText(text, { exact: false }).first().waitFor();
      }
      if (tab === 'Permissions') {
        await page.getByText('sudo, ann').waitFor();
        expect((await page.getByText('Warning: this window is running as root').count()) === 0, 'a root warning for a normal user');
      }
      await h.a11y(page, `app-${tab}`);
    });
  }

  await check('app: the API tab lists keys and usage, shows a new key once and revokes with a curly-quoted question', async () => {
    await page.getByRole('tab', { name: 'Local API' }).click();
    await page.getByText(`${status.data.queries} read-only endpoints`).waitFor();
    await page.getByText('kzt_7fA2…').waitFor();
    await page.getByText('never').waitFor();
    await page.getByText('503', { exact: true }).waitFor();
    await page.getByText('storage.usage', { exact: true }).waitFor();
    await page.getByLabel('Key name').fill('k1');
    await page.getByRole('button', { name: 'Create key' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('zq_e2eFullSecretKey0123456789').waitFor();
    await h.screenshot(page, 'app-api-key');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect((await page.getByText('zq_e2eFullSecretKey0123456789').count()) === 0, 'the key stays on the page after closing');
    await page.getByRole('button', { name: 'Revoke' }).nth(1).click();
    await page.getByText('Revoke key “backup-script”?').waitFor();
    await page.getByRole('button', { name: 'Revoke' }).last().click();
    await page.getByText('Key revoked').waitFor();
  });

  await check('app: "OpenAPI spec" hands the description to the web view as zerlap-orvan-openapi.json', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'OpenAPI spec' }).click()]);
    const text = Buffer.concat(await (await download.createReadStream()).toArray()).toString('utf8');
    expect(download.suggestedFilename() === 'zerlap-orvan-openapi.json', download.suggestedFilename());
    expect(text === JSON.stringify({ openapi: '3.0.3', paths: {} }, null, 2), text);
  });

  await h.a11y(page, 'app');
  await h.screenshot(page, 'app');
  await context.close();
}
