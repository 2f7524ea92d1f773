// The Dashboard's "Software & updates" card: checking, then the counts another process kept.
const T = window.__zorqTest;
// Live tiles refresh every 2 s: a busy machine may never be quiet; the waits below are the check's own.
await T.go('dashboard').catch(() => {});
const card = () => [...document.querySelectorAll('main p')].find((p) => /APT updates|Checking for updates/.test(p.textContent))?.textContent ?? '';
await T.waitText('Checking for updates…', 180_000);
const before = card();
await T.waitText('APT updates (', 300_000);
return { before, after: card(), shownAt: Date.now() };
