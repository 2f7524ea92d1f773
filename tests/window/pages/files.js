// Files in the real window: the home listing with and without hidden files,
// and the checksum of a fixture file.
const t = window.__zorqTest;
const out = {};
await t.go('files');
await t.idle();
out.path = document.querySelector('input[aria-label="Current path"]')?.value ?? null;
out.rows = t.rows();
// The home folder is the user's: no read-only banner, and an entry directly in it goes to the Trash.
out.banner = document.querySelector('main')?.innerText.includes('Read-only: this is a protected system location') ?? null;
const homeRow = [...document.querySelectorAll('main tbody tr')].find((r) => r.innerText.includes(ENV.trashName));
if (!homeRow) throw new Error(`no row for ${ENV.trashName}`);
homeRow.querySelector('[role="checkbox"]').click();
await t.idle();
// The button of the selection's row, not the page's Trash tab.
const trash = await t.until('an enabled Trash button', () =>
  [...document.querySelectorAll('main button:not([role="tab"])')].find((b) => t.norm(b.textContent) === 'Trash' && !b.disabled),
);
trash.click();
out.trashEnd = await t.run();
document.querySelector('[role="dialog"] [aria-label="Close"]')?.click();
await t.idle();
await t.click('Hidden files');
await t.idle();
out.rowsHidden = t.rows();
await t.type('Current path', ENV.zt);
document.querySelector('input[aria-label="Current path"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
await t.idle();
const row = [...document.querySelectorAll('main tbody tr')].find((r) => r.cells[1]?.innerText.trim() === 'd1');
if (!row) throw new Error('no row for d1');
[...row.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Info').click();
await t.idle();
await t.tab('Checksum');
await t.click('Compute');
await t.idle();
out.checksum = document.querySelector('[role="dialog"] pre')?.innerText ?? null;
document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
await t.idle();
// The folder stays across a visit to another tab of the page, and to another page.
await t.tab('Search');
await t.idle();
await t.tab('Browser');
await t.idle();
out.afterTab = document.querySelector('input[aria-label="Current path"]')?.value ?? null;
await t.go('dashboard');
await t.idle();
await t.go('files');
await t.idle();
out.afterPage = document.querySelector('input[aria-label="Current path"]')?.value ?? null;
out.rowsAfterPage = t.rows();
return out;
