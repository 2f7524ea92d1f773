// The Feature Registry in the real window: its counts, the Verified tile,
// and a row of module 25 opening its page.
const T = window.__zorqTest;
await T.go('registry');
await T.waitText('features across');
const tiles = Object.fromEntries(
  [...document.querySelectorAll('main [data-help]')].map((t) => [t.getAttribute('data-help'), Number(t.querySelector('.eyebrow').parentElement.nextElementSibling.textContent)]),
);
const description = document.querySelector('main header p')?.textContent ?? '';
const out = {
  features: Number((description.match(/^(\d+) features/) ?? [])[1]),
  modules: Number((description.match(/across (\d+) modules/) ?? [])[1]),
  rows: T.rows(),
  verified: tiles.Verified ?? 0,
};
await T.type('Filter rows', 'Local REST API with keys');
const row = [...document.querySelectorAll('main tbody tr')].find((tr) => tr.cells[0]?.textContent.trim() === '25.24');
out.row = row ? row.cells[0].textContent.trim() : null;
row?.click();
for (let i = 0; i < 600 && localStorage.getItem('zorq.page') === 'registry'; i++) await new Promise((r) => setTimeout(r, 25));
out.opened = localStorage.getItem('zorq.page');
return out;
