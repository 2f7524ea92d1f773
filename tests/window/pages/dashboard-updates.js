// The Dashboard's "Software & updates" card: checking, then the counts another process kept.
const T = window.__zorqTest;
const card = () => [...document.querySelectorAll('main p')].find((p) => /APT updates|Checking for updates/.test(p.textContent))?.textContent ?? '';
// Every text the card shows, from its first: the counts may come soon after.
const seen = [];
const note = () => {
  const t = card();
  if (t && seen[seen.length - 1] !== t) seen.push(t);
};
const watch = new MutationObserver(note);
watch.observe(document.body, { subtree: true, childList: true, characterData: true });
// Live tiles refresh every 2 s: a busy machine may never be quiet; the waits below are the check's own.
await T.go('dashboard').catch(() => {});
await T.waitText('APT updates (', 300_000);
const shownAt = Date.now();
note();
watch.disconnect();
return { before: seen[0] ?? '', after: card(), shownAt, seen };
