// About & Help with the stored version reply: the version card, the seven
// troubleshooting entries, the command-line forms, one column when narrow,
// and Refresh asking for the version again.
export default async function (h) {
  const { open, check, expect, fixture } = h;
  const { page, context } = await open({ page: 'about', queries: { 'app.version': fixture('app.version') } });
  const main = page.locator('main');
  await check('the version card shows the reply, a development build as such', async () => {
    await main.getByText('0.1.0', { exact: true }).waitFor();
    const row = async (label) => (await main.locator('dt', { hasText: label }).locator('xpath=following-sibling::dd').innerText()).trim();
    expect((await row('Installed package')) === 'not installed via .deb (development build)', 'package row');
    expect((await row('WebKitGTK')) === '2.50.6', 'shell row');
    expect((await row('Configuration')) === '$HOME/.config/zerlap-orvan', 'config row');
    expect((await row('Data')) === '$HOME/.local/share/zerlap-orvan', 'data row');
  });
  await check('troubleshooting: seven questions with their answers, in order', async () => {
    const card = main.locator('section', { has: page.getByRole('heading', { name: 'Troubleshooting' }) });
    const questions = await card.locator('dt').allInnerTexts();
    expect(questions.length === 7, `${questions.length} entries`);
    expect(questions[0] === 'An action says “Administrator authentication was cancelled”', questions[0]);
    expect(questions[6] === 'The app crashed', questions[6]);
    const answers = await card.locator('dd').allInnerTexts();
    expect(answers[2].includes('sudo usermod -aG adm $USER'), answers[2]);
  });
  await check('the command-line forms, with their comments in line', async () => {
    const text = await main.locator('pre').innerText();
    expect(
      text ===
        'zerlap-orvan              # start the app\n' +
          'zerlap-orvan --agent      # background recorder (systemd user service)\n' +
          'zerlap-orvan --query NAME [JSON]   # read-only local API\n' +
          'zerlap-orvan --version',
      text,
    );
  });
  await check('Refresh asks for the version again; the page itself does not poll', async () => {
    const count = () => page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'app.version').length);
    const before = await count();
    await page.clock.runFor(180_000);
    expect((await count()) === before, 'polled by itself');
    await page.getByRole('button', { name: 'Refresh data' }).click();
    await page.waitForFunction((n) => window.__mock.all('query').filter((a) => a.name === 'app.version').length > n, before);
  });
  await h.a11y(page, 'about');
  await h.screenshot(page, 'about');
  await check('narrower than 768 px the cards stack in one column', async () => {
    await page.setViewportSize({ width: 700, height: 900 });
    const boxes = await main.locator('section.surface').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().left)));
    expect(boxes.length === 5 && new Set(boxes).size === 1, JSON.stringify(boxes));
  });
  await context.close();
}
