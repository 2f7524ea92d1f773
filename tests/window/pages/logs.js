// Logs & Diagnostics in the real window, on a machine without a journal.
const T = window.__zorqTest;
const out = {};
// APT's simulations take long on a loaded machine: allow more than go()'s own wait.
await T.go('logs').catch(() => {});
await T.idle(300, 180_000).catch(() => {});
await T.waitText('No journal files were found');
out.journalReason = T.text().includes('No journal files were found: systemd-journald keeps no journal on this system.');
out.journalTables = document.querySelectorAll('main [data-total-rows]').length;

await T.tab('Application logs');
const row = await T.until(
  'the dpkg.log row',
  () => [...document.querySelectorAll('main tbody tr')].find((tr) => tr.innerText.includes('/var/log/dpkg.log')),
  120_000,
).catch(() => null);
out.listsDpkg = !!row;
if (row) {
  row.click();
  // The file's lines arrive by their own query: wait for them, not for a quiet moment.
  const pre = await T.until(
    "the file's lines",
    () => [...document.querySelectorAll('main pre')].filter((p) => p.innerText.trim() !== '').at(-1),
    120_000,
  ).catch(() => null);
  out.dpkgLast = pre ? pre.innerText.replace(/\n+$/, '').split('\n').at(-1) : null;
  // What the tab showed instead, for the failure message.
  if (!pre) out.appLogsShown = T.text().slice(-400);
}

await T.tab('Diagnostics');
await T.click('storage');
out.runStatus = await T.run();
const dialog = [...document.querySelectorAll('[role="dialog"]')].at(-1);
out.storageHeading = [...dialog.querySelectorAll('b')].some((b) => b.innerText.trim() === 'Storage');
out.storageChecks = dialog.querySelectorAll('[data-total-rows]').length > 0 ? Number(dialog.querySelector('[data-total-rows]').getAttribute('data-total-rows')) : 0;
return out;
