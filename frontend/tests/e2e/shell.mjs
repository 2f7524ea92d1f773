// Browser checks of the window's shell (palette, action dialog, frame,
// accessibility of the overlays) on the "shelltest" build, whose pages are
// the shell's own test pages.
import { accessibility, baseConfig, check, envelope, expect, installMock, waitText } from '../../scripts/e2e-harness.mjs';

const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

const PLAN = {
  title: 'Restart cups.service',
  summary: 'Stops and starts the print service.',
  details: ['systemctl restart cups.service'],
  warnings: [],
  risk: 'high',
  privileged: false,
  polkit: false,
  confirm_phrase: 'DELETE',
  commands: ['systemctl restart cups.service'],
  recovery: null,
  undo: null,
};

const task = (over = {}) => ({
  id: 't1',
  title: 'Restart cups.service',
  module: 'services',
  status: 'running',
  progress: null,
  stage: 'Restarting',
  log: [],
  started: new Date().toISOString(),
  finished: null,
  cancellable: false,
  result: null,
  error: null,
  ...over,
});

export default async function shellChecks({ browser, base, pageErrors }) {
  async function openApp(over = {}, userAgent) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, ...(userAgent ? { userAgent } : {}) });
    await context.route('**/*', (route) => (route.request().url().startsWith('http://127.0.0.1:') ? route.continue() : route.abort()));
    const page = await context.newPage();
    page.setDefaultTimeout(10_000);
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    page.on('console', (m) => {
      // The throwing test page is reported by React on purpose.
      if (m.type() === 'error' && !m.text().includes('TEST BUILD ONLY')) pageErrors.push(m.text());
    });
    await page.clock.install();
    await page.addInitScript(installMock, baseConfig({ ...over, plans: { service: PLAN, ...(over.plans ?? {}) } }));
    await page.goto(base, { waitUntil: 'networkidle' });
    await page.getByRole('heading', { name: 'Shared components' }).waitFor();
    return { context, page };
  }
  const title = (page) => page.getByTestId('page-title');
  // The palette focuses its field a moment after it opens.
  async function openPalette(page) {
    await page.keyboard.press('Control+K');
    await page.getByRole('combobox', { name: 'Search modules' }).waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
  }

  // Palette
  {
    const { context, page } = await openApp();
    await check('Ctrl+K and "net" mark "Net" in "Network"', async () => {
      await openPalette(page);
      await page.keyboard.type('net');
      const mark = page.locator('#pal-network mark');
      expect((await mark.textContent()) === 'Net', `highlight is ${await mark.textContent()}`);
    });
    await check('Enter shows "Network" in the header and a reload keeps it', async () => {
      await page.keyboard.press('Enter');
      expect((await title(page).textContent()) === 'Network', `header reads ${await title(page).textContent()}`);
      await page.reload({ waitUntil: 'networkidle' });
      // The Network page draws now (its own module, no longer the Dashboard's stand-in).
      await page.locator('main h1').first().waitFor();
      expect((await title(page).textContent()) === 'Network', `after reload the header reads ${await title(page).textContent()}`);
    });
    await check('"disk" shows the no-match text', async () => {
      await openPalette(page);
      await page.keyboard.type('disk');
      await page.getByText('No modules match “disk”').waitFor({ timeout: 3000 });
      await page.keyboard.press('Escape');
      await page.getByRole('dialog', { name: 'Jump to module' }).waitFor({ state: 'detached' });
    });
    await context.close();
  }
  await check('a Windows browser lists 8 pages in 3 groups', async () => {
    const { context, page } = await openApp({}, WINDOWS_UA);
    const nav = page.locator('aside nav[aria-label="Modules"]');
    const pages = await nav.locator('li button').count();
    const groups = await nav.locator('button[aria-controls^="nav-"]').count();
    await context.close();
    expect(pages === 8 && groups === 3, `${pages} pages in ${groups} groups`);
  });
  await check('100 unread alerts: "99+" on the bell and 100 on the sidebar', async () => {
    const { context, page } = await openApp({ queries: { 'alerts.list': envelope({ notifications: [], unread: 100 }) } });
    const bubble = page.getByTestId('alerts-bubble');
    await bubble.waitFor();
    const bell = await bubble.textContent();
    const badge = await page.locator('aside nav li button', { hasText: 'Alerts' }).textContent();
    const name = await page.getByRole('button', { name: /^Alerts: / }).getAttribute('aria-label');
    await context.close();
    expect(bell === '99+', `bell reads ${bell}`);
    expect(badge === 'Alerts100', `sidebar reads ${badge}`);
    expect(name === 'Alerts: 100 unread', `bell is named ${name}`);
  });

  // Action dialog
  {
    const { context, page } = await openApp();
    const dialog = page.getByRole('dialog');
    const run = dialog.getByRole('button', { name: 'Run' });
    await check('the phrase "DELETE": "delete" keeps Run disabled, "  DELETE " enables it and is sent untrimmed', async () => {
      await page.getByRole('button', { name: 'Run test action' }).click();
      const input = dialog.getByLabel(/to confirm/);
      await input.waitFor();
      await input.fill('delete');
      expect(await run.isDisabled(), 'Run is enabled for "delete"');
      await input.fill('  DELETE ');
      expect(await run.isEnabled(), 'Run stays disabled for "  DELETE "');
      await run.click();
      const sent = await page.evaluate(() => window.__mock.last('action_execute'));
      expect(sent?.confirm === '  DELETE ', `confirm sent: ${JSON.stringify(sent?.confirm)}`);
    });
    await check('a log of 350 lines reads "Output (350 lines)"', async () => {
      const log = Array.from({ length: 350 }, (_, i) => `line ${i + 1}`);
      await page.evaluate((t) => window.__mock.emit('task', t), task({ log }));
      await dialog.getByText('Output (350 lines)').waitFor({ timeout: 3000 });
      await dialog.getByText('You can close this dialog; the task continues in Tasks.').waitFor();
    });
    await check('Escape while it runs closes the dialog; the drawer lists the task running', async () => {
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached', timeout: 3000 });
      await page.getByRole('button', { name: 'Tasks: 1 running' }).click();
      const drawer = page.getByRole('dialog', { name: 'Background tasks' });
      await waitText(drawer.locator('li'), 'running');
      await drawer.getByRole('button', { name: 'Close' }).click();
      await drawer.waitFor({ state: 'detached' });
    });
    await check('its end gives one "Completed: …" toast and one onDone; the toast goes after its time', async () => {
      const done = task({ status: 'success', result: { verification: { status: 'verified', detail: 'cups is active' } } });
      await page.evaluate((t) => {
        window.__mock.emit('task', t);
        window.__mock.emit('task', t);
      }, done);
      await page.getByText('Completed: Restart cups.service').waitFor({ timeout: 3000 });
      const toasts = await page.getByText('Completed: Restart cups.service').count();
      const onDone = await page.getByTestId('on-done').textContent();
      expect(toasts === 1, `${toasts} "Completed" toasts`);
      expect(onDone === 'onDone calls: 1', onDone);
      await page.clock.fastForward(6000);
      await page.getByText('Completed: Restart cups.service').waitFor({ state: 'detached', timeout: 3000 });
    });
    await check('"unverifiable" reads "Completed (not verified)"', async () => {
      await page.getByRole('button', { name: 'Run test action' }).click();
      await dialog.getByLabel(/to confirm/).fill('DELETE');
      await run.click();
      await page.waitForFunction(() => window.__mock.count('action_execute') === 2);
      await page.evaluate((t) => window.__mock.emit('task', t), task({ id: 't2' }));
      await page.evaluate(
        (t) => window.__mock.emit('task', t),
        task({ id: 't2', status: 'success', result: { verification: { status: 'unverifiable', detail: 'no check for this kind' } } }),
      );
      await dialog.getByText('Completed (not verified)').waitFor({ timeout: 3000 });
      const onDone = await page.getByTestId('on-done').textContent();
      expect(onDone === 'onDone calls: 2', onDone);
      await dialog.getByRole('button', { name: 'Close' }).first().click();
    });
    await check('the live strip turns stale when the metrics stop', async () => {
      await page.evaluate(() => window.__mock.emit('metrics', { ts: Date.now(), cpu: 12, mem_used: 4e9, mem_total: 16e9, cpu_temp: null, battery: null }));
      const strip = page.getByTestId('live-strip');
      await waitText(strip, 'Live');
      await page.clock.fastForward(21_000);
      await waitText(strip, 'Stale');
      const tip = await strip.getAttribute('title');
      expect(tip.startsWith('Last live update'), tip);
    });
    await context.close();
  }

  // Frame
  {
    const { context, page } = await openApp();
    await check('"unsupported" with null data shows only the status panel', async () => {
      const view = page.getByTestId('query-view');
      await view.getByText('Not available on this system').waitFor();
      const text = await view.innerText();
      expect(text.includes('Capabilities cannot be read in this sandbox'), text);
      expect(!text.includes('capabilities data') && !text.includes('Nothing to show here.'), text);
    });
    await check('the throwing page shows its crash, is logged once, and another page draws normally', async () => {
      await page.locator('aside nav li button', { hasText: 'Files' }).click();
      await page.getByText('This page crashed: TEST BUILD ONLY').waitFor({ timeout: 5000 });
      const logged = await page.evaluate(() => window.__mock.count('log_ui_error'));
      expect(logged === 1, `${logged} log_ui_error calls`);
      await page.locator('aside nav li button', { hasText: 'Dashboard' }).click();
      await page.getByRole('heading', { name: 'Shared components' }).waitFor({ timeout: 5000 });
      expect((await page.getByText('This page crashed').count()) === 0, 'the crash panel stayed');
    });
    await context.close();
  }

  await check('the test hook picks a tab, reads the rows of a table and filters them', async () => {
    const { context, page } = await openApp();
    await page.waitForFunction(() => !!window.__zorqTest);
    const seen = await page.evaluate(async () => {
      const t = window.__zorqTest;
      await t.tab('Table');
      const all = t.rows();
      await t.type('Filter rows', 'file 1');
      await t.idle();
      return { all, filtered: t.rows() };
    });
    await context.close();
    // "file 1", "file 10".."file 19" and "file 100".."file 199".
    expect(seen.all === 250 && seen.filtered === 111, JSON.stringify(seen));
  });

  // Accessibility of the frame and its overlays, in both themes.
  for (const theme of ['light', 'dark']) {
    await check(`no serious accessibility finding (${theme})`, async () => {
      const { context, page } = await openApp({ queries: { 'app.prefs': envelope({ theme }) } });
      const findings = await accessibility(page, `${theme} shell`);
      await openPalette(page);
      findings.push(...(await accessibility(page, `${theme} palette`)));
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Run test action' }).click();
      await page.getByRole('dialog').getByLabel(/to confirm/).waitFor();
      findings.push(...(await accessibility(page, `${theme} action dialog`)));
      await context.close();
      expect(findings.length === 0, findings.join('\n'));
    });
  }
}
