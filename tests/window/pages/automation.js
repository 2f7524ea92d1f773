// Automation in the real window: create n1, save, run it now, see its run.
const T = window.__zorqTest;
const { norm, until, query } = T;
const out = {};

await T.go('automation');
await T.tab('Automations');
await T.click('New automation');
await T.type('Name', 'n1');
await T.select('Action', 'Send notification');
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
