// Files: a refused listing, row actions by name, the details dialog's
// permissions and checksum, and the trash buttons.
export default async function (h) {
  const { open, check, expect, fixture } = h;
  const { page, context } = await open({
    page: 'files',
    queries: {
      'files.list': fixture('files.list@home'),
      'files.props': fixture('files.props@d1'),
      'files.preview': fixture('files.preview@binary'),
      'files.checksum': fixture('files.checksum@d1'),
      'files.trash': fixture('files.trash@empty'),
    },
  });
  const row = (name) => page.locator('tr', { has: page.getByText(name, { exact: true }) });

  await check('files: only archive names get Extract, and a link shows its target', async () => {
    await row('backup.TAR').getByRole('button', { name: 'Extract' }).waitFor();
    expect((await row('notes.tar.bak').getByRole('button', { name: 'Extract' }).count()) === 0, 'Extract on .tar.bak');
    await row('latest').getByText('link → d1').waitFor();
    await page.getByText('49.0 GB free').waitFor();
  });

  await check('files: the details dialog shows permissions and the computed checksum', async () => {
    await row('d1').getByRole('button', { name: 'Info' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('00000000  8f 1c').waitFor();
    await dialog.getByRole('tab', { name: 'Permissions & owner' }).click();
    await dialog.getByText('644 (-rw-r--r--)').waitFor();
    const cells = await dialog.locator('tbody tr', { hasText: 'Owner' }).locator('td').allInnerTexts();
    expect(JSON.stringify(cells) === JSON.stringify(['✓', '✓', '—']), JSON.stringify(cells));
    await dialog.getByRole('tab', { name: 'Checksum' }).click();
    expect((await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'files.checksum').length)) === 0, 'a checksum before Compute');
    await dialog.getByRole('button', { name: 'Compute' }).click();
    await dialog.getByText('sha256  5f0c2d5b8e1a4c7d9e3f6a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d').waitFor();
    await h.a11y(page, 'files details');
    await page.keyboard.press('Escape');
  });

  await check('files: a folder the user may not read shows the reason, never an empty listing', async () => {
    await page.evaluate((r) => window.__mock.setQuery('files.list', r), fixture('files.list@refused'));
    await page.getByLabel('Current path').fill('/root');
    await page.getByLabel('Current path').press('Enter');
    await page.getByText('You do not have permission to read /root.', { exact: false }).waitFor();
    expect((await page.getByText('No items').count()) === 0, '"No items" under a refused listing');
    expect((await page.getByText('Nothing to show here.').count()) === 0, 'an empty text under a refused listing');
  });

  await check('files: the trash offers neither restore nor emptying when it is empty', async () => {
    await page.getByRole('tab', { name: 'Trash' }).click();
    expect(await page.getByRole('button', { name: 'Restore 0' }).isDisabled(), 'Restore 0 enabled');
    expect(await page.getByRole('button', { name: 'Empty Trash (0 B)' }).isDisabled(), 'Empty Trash enabled on an empty trash');
  });
  await h.a11y(page, 'files');
  await h.screenshot(page, 'files');
  await context.close();
}
