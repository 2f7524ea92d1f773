const T = window.__zorqTest;
// Live tiles refresh every 2 s: a busy machine may never be quiet; the waits below are the check's own.
await T.go('dashboard').catch(() => {});
await T.waitText('Kernel ');
const text = (id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? '';
// The summary and the usage have answered once the pill and the disk tile have.
await T.waitText('processes ·', 180_000);
for (let i = 0; i < 3600 && /Checking…/.test(text('health-pill')); i++) await new Promise((r) => setTimeout(r, 50));
const diskNow = () => document.querySelector('[data-testid="tile-System disk"] [data-testid="tile-value"]');
for (let i = 0; i < 600 && !/%$/.test(diskNow()?.textContent ?? ''); i++) await new Promise((r) => setTimeout(r, 50));
const disk = diskNow();
const host = document.querySelector('[data-testid="dashboard-host"]');
return {
  host: host?.firstChild?.textContent ?? '',
  osLine: text('dashboard-os-line'),
  disk: disk?.textContent ?? '',
  services: text('services-line'),
  pill: text('health-pill').trim(),
};
