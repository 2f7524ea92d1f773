// Reports in the real window: generate Storage usage, export CSV and PDF.
const T = window.__zorqTest;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const norm = (s) => (s ?? "").replace(/\s+/g, " ").trim();
async function until(what, probe, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await probe();
    if (got) return got;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}
// The list boxes are not native selects: open one and press its option.
async function pick(label, option) {
  const trigger = await until(`list box ${label}`, () => document.querySelector(`[role="combobox"][aria-label="${label}"]`));
  trigger.click();
  const opt = await until(`option ${option}`, () => [...document.querySelectorAll("[role=option]")].find((o) => norm(o.textContent) === option));
  opt.click();
  await T.idle();
}
const query = async (name, args = null) => (await window.__ZORQ__.invoke("query", { name, args })).data;
const out = {};

await T.go('reports');
await pick('Report type', 'Storage usage');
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
