// Reports in the real window: generate Storage usage, export CSV and PDF.
const T = window.__zorqTest;
const { norm, until } = T;
const out = {};

await T.go('reports');
await T.select('Report type', 'Storage usage');
await T.click('Generate');
await T.waitText('generated', 120000);
await T.idle();
out.cells = [...document.querySelectorAll('main td')].map((td) => norm(td.textContent)).filter((t) => t.startsWith('/')).slice(0, 50);
await T.type('Export to folder', ENV.dir);
await T.click('Export folder');
const saved = async (ext) => {
  const line = await until(`the ${ext} export`, () => [...document.querySelectorAll('main [role="status"]')].map((e) => norm(e.textContent)).find((t) => t.includes('Saved: ') && t.includes(ENV.dir) && (t.includes(`.${ext}`))), 180000);
  return line.slice(line.indexOf('Saved: ') + 7).split(' ')[0];
};
await T.click('CSV');
out.csvToast = await until('the toast', () => document.body.innerText.includes('Report exported'), 60000);
out.csv = await saved('csv');
await T.click('PDF');
out.pdf = await saved('pdf').catch(async () => saved('html'));
return out;
