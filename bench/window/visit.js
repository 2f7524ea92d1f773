// Opens every page of the sidebar once, in the sidebar's order, by clicking
// its entry, then the Dashboard again; the body of an async function that
// bench/window.sh runs in the window probe. ENV (ms): start, the launch as
// Date.now(); back, when after launch to click the Dashboard; end, when after
// launch to finish (the window then closes); cap, how long a page may take to
// show its heading and, once more, its first replies; dwell, the time a page
// is left to draw after that. Gives what each page showed and what went wrong.
const since = () => Date.now() - ENV.start;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (test, cap) => {
  const end = Date.now() + cap;
  for (;;) {
    const v = test();
    if (v || Date.now() > end) return v;
    await sleep(50);
  }
};
const errors = [];
window.addEventListener('error', (e) => errors.push(String(e.message)));
window.addEventListener('unhandledrejection', (e) => errors.push(String(e.reason)));

const nav = () => document.querySelector('aside nav[aria-label="Modules"]');
const main = () => document.getElementById('main');
// The entry of a page in its group's list (not the copy a folded group keeps
// of its current page); a folded group is opened first, as a user would.
const entry = async (label) => {
  const inList = () => [...nav().querySelectorAll('ul[id] > li > button')].find((b) => b.title === label);
  const b = inList();
  const list = b?.closest('ul');
  if (list?.inert) {
    press(nav().querySelector(`button[aria-controls="${list.id}"]`));
    await until(() => !list.inert, 2000);
  }
  return b;
};
// A mouse click as the page sees one: press, focus, release, click.
const press = (el) => {
  const r = el.getBoundingClientRect();
  const at = { bubbles: true, cancelable: true, composed: true, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2 };
  el.dispatchEvent(new PointerEvent('pointerdown', { ...at, pointerType: 'mouse', isPrimary: true }));
  el.dispatchEvent(new MouseEvent('mousedown', at));
  el.focus();
  el.dispatchEvent(new PointerEvent('pointerup', { ...at, pointerType: 'mouse', isPrimary: true }));
  el.dispatchEvent(new MouseEvent('mouseup', at));
  el.click();
};
const crashed = () => {
  const m = main()?.innerText ?? '';
  const at = m.indexOf('This page crashed');
  return at < 0 ? null : m.slice(at, at + 200).split('\n')[0];
};
// Nothing fetching: the page switch cover gone and the loading announcement empty.
const settled = () =>
  !document.querySelector('[role="status"][aria-label="Loading page"]') &&
  [...(main()?.querySelectorAll('[role="status"][aria-live]') ?? [])].every((s) => s.textContent === '');

const open = async (label) => {
  const was = main()?.querySelector('h1');
  const b = await entry(label);
  if (!b) return { label, problem: 'no entry in the sidebar' };
  const t0 = Date.now();
  const clickedAt = since();
  b.scrollIntoView({ block: 'nearest' });
  press(b);
  const h1 = await until(() => {
    const h = main()?.querySelector('h1');
    return (h && h !== was && h.textContent.trim() && h) || crashed();
  }, ENV.cap);
  const out = { label, clickedAt, heading: typeof h1 === 'string' || !h1 ? null : h1.textContent.trim(), headingMs: Date.now() - t0 };
  const loaded = await until(() => crashed() || settled(), ENV.cap);
  out.repliesMs = loaded ? Date.now() - t0 : null;
  await sleep(ENV.dwell);
  out.crashed = crashed();
  if (b.getAttribute('aria-current') !== 'page') out.problem = 'its entry is not marked current';
  if (document.querySelector('[role="dialog"]')) out.dialog = document.querySelector('[role="dialog"]').innerText.slice(0, 80);
  return out;
};

await until(() => nav(), ENV.cap);
const labels = [...nav().querySelectorAll('ul[id] > li > button')].map((b) => b.title);
const pages = [];
for (const label of labels.slice(1)) pages.push(await open(label));
const visitedAt = since();
while (since() < ENV.back) await sleep(100);
const back = await open(labels[0]);
back.late = back.clickedAt - ENV.back > 1000;
while (since() < ENV.end) await sleep(100);
return { labels, pages, visitedAt, back, errors };
