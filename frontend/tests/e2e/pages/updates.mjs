// The Update Centre with fixture replies: the cards with a count that could
// not be taken, release support ending soon, the APT list with a kept-back
// package, the policy tab under local-only, holds and the integrity repairs.
const plan = (title) => ({ title, summary: title, details: [], warnings: [], risk: 'medium', privileged: true, polkit: true, confirm_phrase: null, commands: [], recovery: null, undo: null });

export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  // Counts apt gave: the fixture machine has no apt-get to count with.
  const summary = fixture('updates.summary@counted');
  const apt = fixture('updates.apt@apt');
  const { page, context } = await open({
    page: 'updates',
    queries: {
      'updates.summary': summary,
      'updates.lifecycle': fixture('updates.lifecycle@ending_soon'),
      'updates.apt': apt,
      'updates.policy': fixture('updates.policy'),
      // The fixture machine is not in local-only mode.
      'updates.release': fixture('updates.release@local-only'),
      'updates.holds': fixture('updates.holds@held'),
      'updates.broken': fixture('updates.broken@problems'),
      'updates.repo_health': fixture('updates.repo_health'),
    },
    plans: Object.fromEntries(['apt_hold', 'dpkg_configure', 'apt_fix_broken', 'apt_upgrade', 'apt_full_upgrade'].map((k) => [k, plan(`Plan of ${k}`)])),
  });
  const main = page.locator('main');
  const dialog = page.getByRole('dialog');
  const tile = (label) => main.locator('[data-help]', { hasText: label }).first();
  const previewed = () => page.evaluate(() => window.__mock.last('action_preview').action);
  const closeDialog = async () => {
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  };

  await check('cards: a count snapd could not give reads "—" with the reason; security in the alarm colour', async () => {
    await tile('APT updates').getByText(String(summary.data.apt)).waitFor();
    expect((await tile('Snap refreshes').innerText()).includes('—'), await tile('Snap refreshes').innerText());
    await main.getByText(summary._availability.reason).waitFor();
    const tone = await tile('Security updates').locator('.text-destructive').count();
    expect(tone === 1, 'security count not in the destructive colour');
  });

  await check("cards over the fixture machine's partial summary: no count, each reads \"—\", and the reason", async () => {
    const stored = fixture('updates.summary');
    const bare = await open({ page: 'updates', queries: { 'updates.summary': stored, 'updates.apt': apt } });
    const tiles = bare.page.locator('main [data-help]');
    await bare.page.locator('main').getByText(stored._availability.reason).waitFor();
    for (const label of ['APT updates', 'Security updates', 'Snap refreshes'])
      expect((await tiles.filter({ hasText: label }).first().innerText()).includes('—'), `${label} without a count`);
    await bare.context.close();
  });

  await check('release support ending soon: 45 days read "2 mo left" in the warning colour', async () => {
    const card = tile('Release support');
    await card.getByText('2 mo left').waitFor();
    expect((await card.locator('.text-warning').count()) === 1, 'not in the warning colour');
    await card.getByText('24.04 LTS · until 2029-05-31').waitFor();
  });
  await h.a11y(page, 'updates');
  await h.screenshot(page, 'updates');

  await check('APT: "Install all" leaves the kept-back package out; the filter narrows to it; full upgrade is offered', async () => {
    const kept = apt.data.packages.filter((p) => p.kept_back).length;
    await main.getByRole('button', { name: `Install all (${apt.data.packages.length - kept})` }).waitFor();
    expect(!(await main.getByRole('button', { name: 'Full upgrade (incl. kept back)' }).isDisabled()), 'full upgrade disabled');
    await h.pick(main, 'Filter updates', 'Kept back');
    const names = await main.locator('tbody tr td:nth-child(2)').allTextContents();
    expect(names.join(',') === apt.data.packages.filter((p) => p.kept_back).map((p) => p.name).join(','), names.join(','));
    await main.getByRole('button', { name: /^Install all/ }).click();
    await dialog.getByText('Plan of apt_upgrade').first().waitFor();
    expect(JSON.stringify(await previewed()) === JSON.stringify({ kind: 'apt_upgrade', packages: [] }), JSON.stringify(await previewed()));
    await closeDialog();
  });

  await check('policy: the lifecycle badge reads "ending soon"; local-only refuses the release check with its reason', async () => {
    await main.getByRole('tab', { name: 'Policy & schedule' }).click();
    const card = main.locator('section', { hasText: 'Release support lifecycle' });
    const badge = card.getByText('ending soon', { exact: true });
    await badge.waitFor();
    expect((await badge.getAttribute('class')).includes('caution'), `badge classes ${await badge.getAttribute('class')}`);
    await card.getByText('LTS', { exact: true }).waitFor();
    await main.getByText('Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.').waitFor();
    await main.getByText('Disabled', { exact: true }).waitFor();
  });

  await check('holds: each held package releases its hold; integrity problems offer both repairs', async () => {
    await main.getByRole('tab', { name: 'Holds & integrity' }).click();
    const held = main.locator('section', { hasText: 'Held packages' });
    await held.locator('tbody tr', { hasText: 'nvidia-driver-550' }).getByRole('button', { name: 'Release hold' }).click();
    await dialog.getByText('Plan of apt_hold').first().waitFor();
    expect(JSON.stringify(await previewed()) === JSON.stringify({ kind: 'apt_hold', package: 'nvidia-driver-550', hold: false }), JSON.stringify(await previewed()));
    await closeDialog();
    const integrity = main.locator('section', { hasText: 'Package integrity' });
    await integrity.getByText('Problems found').waitFor();
    await integrity.getByText('E: Unmet dependencies.').waitFor();
    for (const [label, kind] of [
      ['Configure pending', 'dpkg_configure'],
      ['Repair', 'apt_fix_broken'],
    ]) {
      await integrity.getByRole('button', { name: label, exact: true }).click();
      await dialog.getByText(`Plan of ${kind}`).first().waitFor();
      expect((await previewed()).kind === kind, JSON.stringify(await previewed()));
      await closeDialog();
    }
  });

  await check('no holds reads "No packages are held."', async () => {
    await page.evaluate((reply) => window.__mock.setQuery('updates.holds', reply), envelope([]));
    // A task that ends refreshes every query in use, as after releasing the last hold.
    const task = { id: 't9', title: 'Release hold', module: 'updates', status: 'running', progress: null, stage: '', log: [], started: '2026-12-15T10:00:00Z', finished: null, cancellable: false, result: null, error: null };
    await page.evaluate((t) => window.__mock.emit('task', t), task);
    await page.evaluate((t) => window.__mock.emit('task', { ...t, status: 'success', finished: '2026-12-15T10:00:02Z' }), task);
    await main.getByText('No packages are held.').waitFor();
    expect((await main.locator('section', { hasText: 'Held packages' }).locator('tbody tr').count()) === 0, 'held rows remain');
  });
  await h.a11y(page, 'updates holds');
  await context.close();

  // Debian: its own table's dates and name for its extended support; snap not installed is said so.
  {
    const { page, context } = await open({
      page: 'updates',
      queries: {
        'updates.summary': envelope({ ...summary.data, snap: null }, 'partial', 'snap is not installed. Install with: sudo apt install snapd'),
        'updates.lifecycle': fixture('updates.lifecycle@debian'),
        'updates.apt': apt,
        'updates.snap': fixture('updates.snap@no-snap'),
        'updates.policy': fixture('updates.policy'),
        // The release check of the fixture machine's Ubuntu has no place on Debian.
        'updates.release': fixture('updates.release@local-only'),
      },
    });
    const main = page.locator('main');
    await check('policy on Debian: the release, Debian LTS and the Debian table; no Ubuntu wording', async () => {
      await main.getByRole('tab', { name: 'Policy & schedule' }).click();
      const card = main.locator('section', { hasText: 'Release support lifecycle' });
      await card.getByText('12 (Bookworm)').waitFor();
      await card.getByText('Debian LTS until').waitFor();
      await card.getByText('Source: /usr/share/distro-info/debian.csv', { exact: false }).waitFor();
      const text = await card.innerText();
      expect(!/Ubuntu|Release \(\)/.test(text), `card: ${text}`);
    });
    await check('apps: snap not installed reads so, not "snapd not reachable"', async () => {
      await main.getByRole('tab', { name: /Snap/ }).first().click();
      await main.getByText('snap is not installed. Install with: sudo apt install snapd').first().waitFor();
      expect((await main.getByText(/snapd not reachable/).count()) === 0, 'no "snapd not reachable"');
    });
    await context.close();
  }
}
