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
await T.waitText('Owner', 30000);
await T.idle();
out.owners = T.rows('File ownership analysis');
const section = [...document.querySelectorAll('section')].find((s) => s.querySelector('h2')?.innerText.trim() === 'File ownership analysis');
const row = [...(section?.querySelectorAll('tbody tr') ?? [])].find((r) => r.querySelector('td')?.innerText.trim() === ENV.owner);
out.items = row ? row.querySelectorAll('td')[1].innerText.trim() : null;

await T.tab('Permission changes');
await T.click('Check now');
await T.waitText('Baseline recorded', 30000);
out.toast = true;
return out;
