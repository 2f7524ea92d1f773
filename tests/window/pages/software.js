// Software in the real window: the APT list and the APT history.
const T = window.__zorqTest;
const out = {};
// APT's simulations take long on a loaded machine: allow more than go()'s own wait.
await T.go('software').catch(() => {});
await T.idle(300, 180_000);
// A tab's table is drawn once its query answers, which can come after idle() on a loaded machine.
const tableRows = async () => {
  const seen = await T.until(
    "the tab's table",
    () => {
      try {
        return { n: T.rows() };
      } catch {
        return null;
      }
    },
    120_000,
  );
  return seen.n;
};
await T.tab('APT packages');
out.aptRows = await tableRows();
await T.tab('History');
out.historyRows = await tableRows();
const first = document.querySelector('main tbody tr');
// textContent: the log's own spacing ("2026-12-15  09:50:07"), which layout would collapse.
out.start = first ? first.querySelector('td').textContent : null;
if (first) {
  first.click();
  await T.waitText('Transaction ');
  const dialog = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')].at(-1);
  const body = dialog && document.getElementById(dialog.getAttribute('aria-describedby') ?? '');
  out.dialog = body ? body.textContent : null;
}
return out;
