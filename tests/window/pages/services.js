const T = window.__zorqTest;
const wait = (ms) => new Promise((r) => setTimeout(r, ms));

await T.go('services');
const servicesText = T.text();
const serviceRows = document.querySelector('[data-total-rows]')?.getAttribute('data-total-rows') ?? 'none';

await T.tab('Processes');
await T.select('Owner filter', 'All users');
await T.click('kernel threads');
const allRows = T.rows();
const allRowsAt = Date.now();

// The test's own child: find it, open it, end it.
await T.type('Filter rows', String(ENV.pid));
await T.idle();
const row = [...document.querySelectorAll('main tbody tr')].find((tr) => [...tr.cells].some((c) => c.textContent.trim() === String(ENV.pid)));
if (!row) throw new Error(`process ${ENV.pid} is not listed`);
row.click();
await T.waitText(`Process ${ENV.pid}`);
await T.click('End (SIGTERM)');
let status;
try {
  status = await T.run();
} catch (e) {
  // What the action dialog showed instead, for the report of the failure.
  status = `${e} :: ${T.text()}`;
}
// Close the action dialog, then the process dialog.
for (let i = 0; i < 5; i++) {
  const close = [...document.querySelectorAll('[role="dialog"] button[aria-label="Close"]')].at(-1);
  if (!close) break;
  const open = document.querySelectorAll('[role="dialog"]').length;
  close.click();
  await T.until('the dialog to close', () => document.querySelectorAll('[role="dialog"]').length < open, 15_000).catch(() => null);
}

// The record is written as the task ends, which the dialog may show first:
// the table is read once the program holds it.
await T.until('the signal in the history', async () =>
  ((await T.query('app.history', { limit: 1 })) ?? []).some((e) => String(e.title ?? '').includes(`(${ENV.pid})`)),
).catch(() => null);
await T.go('tasks');
const EMPTY_HISTORY = 'No operations performed yet.';
for (let i = 0; i < 600 && !document.querySelector('main [data-total-rows]') && !T.text().includes(EMPTY_HISTORY); i++) await wait(50);
const historyRows = document.querySelector('main [data-total-rows]') ? T.rows() : 0;

await T.go('services');
await T.tab('Scheduled tasks');
const cronRows = T.rows('Your crontab');
const cronText = T.text();
return { servicesText, serviceRows, allRows, allRowsAt, status, historyRows, cronRows, cronText };
