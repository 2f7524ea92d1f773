// Every column header of every table, page by page and tab by tab, in the
// real window: the card each opens, the term's own pages where it is one.
// ENV.pages: the page ids to walk.
const T = window.__zorqTest;
const out = { headers: [], walked: [] };
for (const id of ENV.pages) {
  await T.go(id);
  const strip = document.querySelector('main [role="tablist"]');
  const tabs = strip ? [...strip.querySelectorAll('[role="tab"]')].map((t) => T.norm(t.textContent)) : [];
  for (const tab of [null, ...tabs]) {
    if (tab !== null) await T.tab(tab);
    out.walked.push(`${id}${tab ? ` › ${tab}` : ''}`);
    for (const c of await T.helpCards()) {
      if (c.what !== 'header') continue;
      out.headers.push({ page: id, tab: tab ?? '', label: c.label, title: c.title, described: c.described, pages: c.pages });
    }
  }
}
// One real right click, to see the card the window shows is the one chosen by the page.
await T.go('users');
await T.tab('Groups');
const th = [...document.querySelectorAll('main th')].find((h) => T.norm(h.textContent) === 'Group');
if (th) {
  const box = th.getBoundingClientRect();
  th.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: box.left + 4, clientY: box.top + 4 }));
  const card = await T.until('the help card', () => document.querySelector('[data-help-card]'));
  out.groupCard = (card.getAttribute('aria-label') ?? '').replace(/^Help: /, '');
}
return out;
