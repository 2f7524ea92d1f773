const T = window.__zorqTest;
await T.go('performance');
// Six seconds of live samples.
await new Promise((r) => setTimeout(r, 6000));
await T.waitText('cpu / mem / io avg10 %', 30_000);
const tile = document.querySelector('[data-help="Pressure (PSI)"]');
const psi = tile?.querySelector('.tabular-nums')?.textContent ?? '';
const bars = document.querySelector('[data-bars]')?.getAttribute('data-bars') ?? '';
return { psi, bars };
