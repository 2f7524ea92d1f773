// System Settings in the real window: a snapshot compared with now, and the kernel command line.
const T = window.__zorqTest;
const { norm, until, query } = T;
const out = {};

await T.go('settings');
// General: the facts as this machine's files give them, with the source named.
await T.tab('General');
const fact = (term) => {
  const dt = [...document.querySelectorAll('main dt')].find((d) => norm(d.textContent) === term);
  return dt ? norm(dt.nextElementSibling?.textContent) : null;
};
out.hostname = fact('Static hostname');
out.os = fact('Operating system');
out.kernel = fact('Kernel');
out.timezone = fact('Timezone');
out.hostSource = norm([...document.querySelectorAll('main p')].map((p) => p.textContent).find((t) => /hostnamectl/.test(t)));
await T.tab('Snapshots & compare');
await T.click('Take snapshot now');
await T.waitText('Saved snapshot', 120000);
const line = norm(document.body.innerText.split('\n').find((l) => l.startsWith('Saved snapshot')));
out.id = line.split(' ')[2];
// Comparing with the current state stores one more snapshot: the test counts
// first and then raises a test notification as its go-ahead.
await until('the go-ahead of the test', async () => ((await query('alerts.list')).notifications ?? []).length > 0, 180000);
await T.select('Snapshot A', out.id);
await T.waitText(' file change', 120000);
out.compare = norm(document.body.innerText.split('\n').find((l) => / file changes?$/.test(l)));
await T.tab('Kernel');
const params = await until('the kernel badges', () => document.querySelector('[data-testid="kernel-params"]'));
out.badges = params.children.length;
return out;
