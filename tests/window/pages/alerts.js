// Alerts in the real window: mark all read, then clear read.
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

await T.go('alerts');
await T.waitText('Mark all read');
out.before = (await query('alerts.list')).unread;
await T.click('Mark all read');
await T.waitText('All notifications marked as read');
out.bell = await until('the bell at 0', () => document.querySelector('[aria-label^="Alerts: "]')?.getAttribute('aria-label') === 'Alerts: 0 unread' && 'Alerts: 0 unread', 30000)
  .catch(() => document.querySelector('[aria-label^="Alerts: "]')?.getAttribute('aria-label'));
out.badge = await until('the header badge', () => /(^|\s)0 unread/i.test(document.querySelector('main').innerText), 30000).catch(() => false);
await T.click('Clear read');
await T.waitText('No notifications.');
out.cleared = true;
return out;
