// System Settings in the real window: a snapshot compared with now, and the kernel command line.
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

await T.go('settings');
await T.tab('Snapshots & compare');
await T.click('Take snapshot now');
await T.waitText('Saved snapshot', 120000);
const line = norm(document.body.innerText.split('\n').find((l) => l.startsWith('Saved snapshot')));
out.id = line.split(' ')[2];
// Comparing with the current state stores one more snapshot: the test counts
// first and then raises a test notification as its go-ahead.
await until('the go-ahead of the test', async () => ((await query('alerts.list')).notifications ?? []).length > 0, 180000);
await pick('Snapshot A', out.id);
await T.waitText('file change(s)', 120000);
out.compare = norm(document.body.innerText.split('\n').find((l) => l.includes('file change(s)')));
await T.tab('Kernel');
const params = await until('the kernel badges', () => document.querySelector('[data-testid="kernel-params"]'));
out.badges = params.children.length;
return out;
