// Automation in the real window: create n1, save, run it now, see its run.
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

await T.go('automation');
await T.tab('Automations');
await T.click('New automation');
await T.type('Name', 'n1');
await pick('Action', 'Send notification');
await T.type('Message', 'hello');
out.schedule = document.querySelector('#auto-schedule')?.value;
await T.click('Save');
await T.waitText('Automation created');
await until('the row of n1', () => [...document.querySelectorAll('main td')].some((td) => norm(td.textContent) === 'n1'));
await T.click('Run now');
await T.waitText('Started “n1”');
const run = await until('the run of n1', async () => ((await query('automation.history')).runs ?? []).find((r) => r.name === 'n1'), 120000);
out.result = run.result;
await T.tab('Execution log');
await T.idle();
out.logShowsRun = [...document.querySelectorAll('main tr')].some((tr) => tr.innerText.includes('n1') && tr.innerText.toLowerCase().includes(run.result));
return out;
