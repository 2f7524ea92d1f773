// Storage in the real window on the check's own folder tree (ENV.zt).
const t = window.__zorqTest;
const out = {};
const tableRows = () => [...document.querySelectorAll('main tbody tr')].map((r) => r.innerText.replace(/\s+/g, ' ').trim());
const tick = (path) => {
  const row = [...document.querySelectorAll('main tbody tr')].find((r) => r.innerText.includes(path));
  if (!row) throw new Error(`no row for ${path}`);
  row.querySelector('[role="checkbox"]').click();
};
const scan = async (folder) => {
  await t.type('Folder', folder);
  await t.click('Scan');
  await t.idle();
};

await t.go('storage');
await t.idle();
out.diskCards = document.querySelectorAll('[data-disk-card]').length;

await t.tab('Usage');
const root = document.querySelector('[data-mount="/"] [data-testid="used"]');
out.rootPct = root ? Number((root.innerText.match(/\(([\d.]+)%\)/) ?? [])[1]) : null;
out.rootReserved = document.querySelector('[data-mount="/"] [data-testid="reserved"]')?.innerText ?? '';

await t.tab('Large files');
await scan(ENV.zt);
out.large = tableRows();

await t.tab('Duplicates');
await scan(ENV.zt);
out.dupes = tableRows();

await t.tab('Empty');
await scan(ENV.zt);
out.emptyBefore = tableRows();
tick(`${ENV.zt}/empty.txt`);
const moveButton = () => [...document.querySelectorAll('main button')].map((b) => b.innerText.trim()).find((s) => s.startsWith('Move ')) ?? null;
await t.until('a Move button for the ticked row', () => /^Move [1-9]/.test(moveButton() ?? ''), 15_000).catch(() => null);
out.trashButton = moveButton();
await t.click('Move 1 to Trash');
out.trashEnd = await t.run();
document.querySelector('[role="dialog"] [aria-label="Close"]')?.click();
await t.idle();
// The page scans again once the task's end reaches it, which may follow the dialog.
for (let i = 0; i < 300 && tableRows().some((r) => r.includes(`${ENV.zt}/empty.txt`)); i++) {
  await new Promise((r) => setTimeout(r, 50));
  await t.idle();
}
out.emptyAfter = tableRows();
// The test's watcher looks at the folders themselves; its word comes as a file.
await t
  .until('the watcher to see empty.txt in the Trash', async () =>
    ((await t.query('files.list', { path: ENV.marks, hidden: false }))?.entries ?? []).some((e) => e.name === 'trashed'),
  )
  .catch(() => null);

await t.tab('Trash');
out.trashListed = tableRows().filter((r) => r.includes(`${ENV.zt}/empty.txt`)).length;
tick(`${ENV.zt}/empty.txt`);
await t.click('Restore 1');
out.restoreEnd = await t.run();
document.querySelector('[role="dialog"] [aria-label="Close"]')?.click();
await t.idle();

await t.tab('Folder analyzer');
await scan(ENV.zt);
out.total = (document.querySelector('[data-testid="analyzer-total"] b') ?? {}).innerText ?? null;
// The list under the treemap is drawn a frame after it: wait for its row.
const sub = await t
  .until('the row of sub', () => [...document.querySelectorAll('main tbody tr')].find((r) => r.cells[0]?.innerText.trim() === 'sub'))
  .catch(() => null);
sub?.click();
const totalLine = () => (document.querySelector('[data-testid="analyzer-total"]') ?? {}).innerText ?? null;
await t.until('the drill-in', () => / in .*\/sub$/.test(totalLine() ?? '')).catch(() => null);
out.afterDrill = totalLine();
return out;
