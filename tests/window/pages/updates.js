// The Update Centre in the real window: the cards and the holds. APT's
// simulations take a minute or more on a loaded machine with fresh folders,
// so the waits here are long and the tab switch does not wait for them.
const T = window.__zorqTest;
const out = {};
const until = async (probe, ms) => {
  const end = Date.now() + ms;
  while (!probe()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 100));
  }
};
await T.go('updates').catch(() => {});
// The card's label is drawn in capitals: find the card itself, not its text.
await until(() => document.querySelector('main [data-help="APT updates"]'), 280_000);
const card = (label) => {
  const tile = document.querySelector(`main [data-help="${label}"]`);
  return tile ? tile.querySelector('.tabular-nums').innerText.trim() : null;
};
// The counts come from a background check at idle priority, which waits on a
// busy machine: the card shows a dash ("Checking for updates…") until it ends.
await until(() => /\d/.test(card('APT updates') ?? ''), 280_000).catch(() => {});
out.apt = card('APT updates');
out.snap = card('Snap refreshes');
await T.tab('Holds & integrity').catch(() => {});
const held = () => [...document.querySelectorAll('main section')].find((s) => s.querySelector('h2')?.innerText.trim() === 'Held packages');
await until(() => {
  const s = held();
  return s && (s.innerText.includes('No packages are held.') || s.querySelector('[data-total-rows]'));
}, 60_000);
out.noHolds = held().innerText.includes('No packages are held.');
out.holdRows = Number(held().querySelector('[data-total-rows]')?.getAttribute('data-total-rows') ?? 0);
// Every tab's words about snap, and the release support card as read from this distribution's table.
out.pageText = document.querySelector('main').innerText;
await T.tab('Snap & Flatpak');
await T.idle().catch(() => {});
out.appsText = document.querySelector('main').innerText;
await T.tab('Policy & schedule');
const lifecycle = () => [...document.querySelectorAll('main section')].find((s) => s.innerText.includes('Release support lifecycle'));
await until(() => {
  const s = lifecycle();
  return s && /Source: |Not available|Missing dependency|Partially available/.test(s.innerText);
}, 60_000);
out.lifecycle = lifecycle().innerText;
return out;
