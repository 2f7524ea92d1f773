// Logs → Export twice, in the real window beside a private journald: the
// clock is held so both exports carry one name and the second must take
// " (1)"; each toast names its path.
const T = window.__zorqTest;
const out = {};
// APT's simulations take long on a loaded machine: allow more than go()'s own wait.
await T.go('logs').catch(() => {});
await T.idle(300, 180_000);
await T.waitText(ENV.marker);
const now = 1765789200000;
Date.now = () => now;
out.name = `logs-${now}.txt`;
const toasts = () => [...document.querySelectorAll('[role="status"], [role="alert"]')].map((t) => t.innerText).join('\n');
for (const path of ENV.paths) {
  await T.click('Export');
  await T.waitText(path);
}
out.toasts = ENV.paths.map((p) => toasts().includes(p));
return out;
