const T = window.__zorqTest;
const opened = Date.now();
await T.go('performance');
const tile = () => document.querySelector('[data-help="Pressure (PSI)"]');
const psi = () => tile()?.querySelector('.tabular-nums')?.textContent ?? '';
const bars = () => document.querySelector('[data-bars]')?.getAttribute('data-bars') ?? '';
// Six seconds of live samples, then what they show: the three pressure
// numbers where the kernel gives them (ENV.psi), and the per-core bars.
await T.until(
  'six seconds of live samples',
  () => Date.now() - opened >= 6000 && Number(bars()) > 0 && (!ENV.psi || /^[0-9.]+ \/ [0-9.]+ \/ [0-9.]+$/.test(psi())),
  60_000,
).catch(() => null);
return { psi: psi(), bars: bars() };
