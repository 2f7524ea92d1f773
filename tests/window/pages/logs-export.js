// Logs → Export twice in the real window, beside a private journald. The clock
// is held at one value for each click only (the test hook's own waits read
// it), so both exports carry one name and the second must take " (1)".
const T = window.__zorqTest;
const { until } = T;
const out = { toasts: [], failures: [] };
// Every toast the window shows, collected as they come (they go after 8 s).
const seen = new Set();
const failures = new Set();
const collect = () => {
  for (const t of document.querySelectorAll('[role="status"], [role="alert"]')) {
    const text = t.innerText.split('\n').map((l) => l.trim()).filter(Boolean);
    if (text[0] === 'Download saved' && text[1]) seen.add(text[1]);
    if (text[0] === 'Download failed') failures.add(text.slice(1).join(' '));
  }
};
const watcher = setInterval(collect, 20);

// APT's simulations take long on a loaded machine: allow more than go()'s own wait.
await T.go('logs').catch(() => {});
await T.idle(300, 180_000).catch(() => {});
// The viewer is narrowed to the marker: a private journald imports the whole
// kernel ring buffer, whose entries can crowd the marker out of the newest 500.
await T.type('Search', ENV.marker);
await T.click('Apply');
await T.waitText(ENV.marker, 120_000);
const button = await until(
  'an enabled Export',
  () => [...document.querySelectorAll('main button')].find((b) => b.innerText.trim() === 'Export' && !b.disabled),
  30_000,
);
const held = Date.now();
out.name = `logs-${held}.txt`;
const realNow = Date.now;
for (let i = 1; i <= 2; i++) {
  Date.now = () => held;
  try {
    button.click();
  } finally {
    Date.now = realNow;
  }
  await until(`toast ${i}`, () => (collect(), seen.size + failures.size >= i), 60_000).catch((e) => out.failures.push(e.message));
}
clearInterval(watcher);
out.toasts = [...seen];
out.failures.push(...failures);
return out;
