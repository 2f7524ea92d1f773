// The Cleanup page in the real window over the check's own home: the
// thumbnail cache measured, previewed file by file, cleaned, and the run in
// the history.
const t = window.__zorqTest;
const out = {};
const rowOf = (root, name) => [...root.querySelectorAll('tbody tr')].find((r) => r.innerText.includes(name));
// A cell of the row `name` under the column headed `column`.
const cell = (name, column) => {
  const table = document.querySelector('main table');
  const row = table && rowOf(table, name);
  if (!row) return null;
  const at = [...table.querySelectorAll('thead th')].findIndex((th) => t.norm(th.innerText).toUpperCase() === column.toUpperCase());
  return at < 0 ? null : t.norm(row.querySelectorAll('td')[at]?.innerText);
};

// Its first visit measures every category: slow on a busy machine.
await t.go('cleanup', 120_000);
await t.until('the scan', () => cell('Thumbnail cache', 'Items') !== null, 120_000);
out.itemsBefore = cell('Thumbnail cache', 'Items');
out.sizeBefore = cell('Thumbnail cache', 'Size');

rowOf(document.querySelector('main'), 'Thumbnail cache').querySelector('button:not([role="checkbox"])').click();
const dialog = await t.until('the preview', () => document.querySelector('[role="dialog"] tbody tr') && document.querySelector('[role="dialog"]'));
out.previewTitle = t.norm(dialog.querySelector('h2')?.innerText);
out.previewPaths = [...dialog.querySelectorAll('tbody tr')].map((r) => t.norm(r.querySelector('td')?.innerText)).sort();
dialog.querySelector('[aria-label="Close"]')?.click();
await t.until('the preview to close', () => !document.querySelector('[role="dialog"]'), 15_000);

rowOf(document.querySelector('main'), 'Thumbnail cache').querySelector('[role="checkbox"]').click();
await t.click('Clean 1 user category');
out.cleanEnd = await t.run();
document.querySelector('[role="dialog"] [aria-label="Close"]')?.click();
// The page measures again once the task's end reaches it.
await t.until('the cache measured again', () => cell('Thumbnail cache', 'Items') === '0', 60_000).catch(() => null);
out.itemsAfter = cell('Thumbnail cache', 'Items');

await t.tab('History');
await t.until('a history row', () => document.querySelector('main tbody tr'), 30_000).catch(() => null);
out.history = [...document.querySelectorAll('main tbody tr')].map((r) => t.norm(r.innerText));
return out;
