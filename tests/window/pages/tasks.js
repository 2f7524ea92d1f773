// Tasks & History in the real window: the detail of an operation recorded by
// an earlier session reads in words.
const T = window.__zorqTest;
const out = {};
await T.go('tasks');
const row = await T.until('the operation row', () => [...document.querySelectorAll('main tbody tr')].find((r) => r.innerText.includes(ENV.title)));
row.click();
const dialog = await T.until('the operation detail', () => document.querySelector('[role="dialog"]'));
await T.idle();
out.detail = dialog.innerText;
return out;
