// Users & Groups page in the real window: accounts, groups, ownership of the
// test's own folder and a permission check (which writes only the test's data folder).
const T = window.__zorqTest;
const out = {};
await T.go('users');
await T.waitText('Create user');
await T.idle();
out.users = T.rows();

await T.tab('Groups');
out.groups = T.rows();

await T.tab('Usage & ownership');
await T.type('Folder', ENV.folder);
await T.click('Scan');
const section = [...document.querySelectorAll('section')].find((s) => s.querySelector('h2')?.textContent.trim() === 'File ownership analysis');
for (let i = 0; i < 600 && !section.querySelector('[data-total-rows]'); i++) await new Promise((r) => setTimeout(r, 50));
await T.idle();
out.owners = T.rows('File ownership analysis');
const row = [...(section?.querySelectorAll('tbody tr') ?? [])].find((r) => r.querySelector('td')?.innerText.trim() === ENV.owner);
out.items = row ? row.querySelectorAll('td')[1].innerText.trim() : null;

await T.tab('Permission changes');
await T.click('Check now');
// The window may have recorded the baseline on its own already: any of the three outcomes is a toast.
const TOASTS = ['Baseline recorded', 'Changes detected', 'No changes'];
const toastText = () =>
  [...document.querySelectorAll('button[aria-label="Dismiss notification"]')]
    .map((b) => b.closest('[role="status"], [role="alert"]')?.textContent ?? '')
    .join('\n');
for (let i = 0; i < 600 && !out.toast; i++) {
  out.toast = TOASTS.find((t) => toastText().includes(t)) ?? null;
  if (!out.toast) await new Promise((r) => setTimeout(r, 25));
}
return out;
