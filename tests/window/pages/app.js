// App Settings in the real window: text size and motion, the local API with
// a key created here, configuration export and the reset of preferences.
const T = window.__zorqTest;
const { norm, until, query } = T;
const rootPx = () => getComputedStyle(document.documentElement).fontSize;
const out = {};

await T.go('app');
await T.select('Text size', '125%');
await T.waitText('Preferences saved');
out.rootFont = await until('the root font', () => (rootPx() === '17.5px' ? rootPx() : null), 10000).catch(() => rootPx());
document.querySelector('[role="switch"][aria-label="Reduce motion"]').click();
await until('reduce-motion', () => document.documentElement.classList.contains('reduce-motion'), 10000).catch(() => null);
out.reduceMotion = document.documentElement.classList.contains('reduce-motion');

// The API: enable, then a key shown once.
await T.tab('Local API');
document.querySelector('[role="switch"][aria-label="Enable local API"]').click();
await until('the API to listen', async () => (await query('api.status')).listening === true);
// The status badge (its word is upper-cased by style, so read its text content).
await until('the running badge', () => [...document.querySelectorAll('main span')].some((e) => e.textContent === 'running'), 30000);
await T.type('Key name', 'k1');
await T.click('Create key');
const shown = await until('the new key', () => document.querySelector('[data-testid="api-key"]'));
out.key = norm(shown.textContent);
await T.click('Done');
await until('the key dialog to close', () => !document.querySelector('[data-testid="api-key"]'));
out.keyAfterClose = document.body.innerText.includes(out.key);
await T.idle();
out.prefixShown = document.body.innerText.includes(out.key.slice(0, 8));

// The test reads the API with its own key k0; then k0 is revoked here.
await until('a request with k0', async () => (await query('api.usage')).some((u) => u.key === 'k0' && u.status === 200), 120000);
const row = await until('the row of k0', () => [...document.querySelectorAll('tr')].find((tr) => [...tr.cells].some((c) => norm(c.textContent) === 'k0')));
[...row.querySelectorAll('button')].find((b) => norm(b.textContent) === 'Revoke').click();
await T.waitText('Revoke key “k0”?');
await T.click('Revoke');
await T.waitText('Key revoked');
// A revoked key's requests are refused without a line in the usage record
// (the shell script checks the refusal): the key leaves the table.
await until('k0 gone from the keys', async () => !(await query('api.keys')).some((k) => k.name === 'k0'), 120000);
// The usage log keeps the lines of k0's requests: only the keys' own table is looked at.
const keysCard = () => [...document.querySelectorAll('main section')].find((s) => norm(s.querySelector('h2')?.textContent ?? '') === 'API keys');
await until('k0 gone from the table', () => {
  const card = keysCard();
  return card && ![...card.querySelectorAll('tr')].some((tr) => [...tr.cells].some((c) => norm(c.textContent) === 'k0'));
}, 30000);

// Configuration export and the reset of preferences.
await T.tab('Backup & restore settings');
await T.type('Export folder', ENV.exportDir);
await T.click('Choose folder');
await T.click(`Export to ${ENV.exportDir}`);
await T.waitText('Configuration exported');
await T.click('Reset preferences');
await T.waitText('Reset all preferences to defaults?');
await T.click('Reset');
await T.waitText('Preferences reset to defaults');
await T.tab('General');
out.textSizeAfterReset = norm(document.querySelector('[role="combobox"][aria-label="Text size"]').textContent);
out.rootFontAfterReset = await until('the root font', () => (rootPx() === '14px' ? rootPx() : null), 10000).catch(() => rootPx());
return out;
