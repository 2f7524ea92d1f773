// The right-click help in the real window: the Dashboard's CPU tile, empty
// space of the page, and a label that names nothing.
// A fresh window opens on the Dashboard.
const wait = async (probe, what, ms = 60_000) => {
  const end = Date.now() + ms;
  for (;;) {
    const got = probe();
    if (got) return got;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
};
const rightClick = (el, x, y) => {
  const box = el.getBoundingClientRect();
  const ev = new MouseEvent('contextmenu', {
    bubbles: true,
    cancelable: true,
    button: 2,
    clientX: x ?? box.left + box.width / 2,
    clientY: y ?? box.top + box.height / 2,
  });
  return !el.dispatchEvent(ev); // true: the browser's own menu was suppressed
};
const escape = async () => {
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await wait(() => !document.querySelector('[data-help-card]'), 'the card to close');
};
const read = async () => {
  const card = await wait(() => document.querySelector('[data-help-card]'), 'the help card');
  const headings = [...card.querySelectorAll('h3')].map((h) => h.textContent.trim());
  return {
    title: (card.getAttribute('aria-label') ?? '').replace(/^Help: /, ''),
    kind: card.querySelector('h2')?.previousElementSibling?.textContent.trim() ?? '',
    headings: headings.join('|'),
    note: [...card.querySelectorAll('p')].map((p) => p.textContent.trim()).join(' '),
    focused: card.contains(document.activeElement),
  };
};

const out = {};
const tile = await wait(() => document.querySelector('[data-testid="tile-CPU usage"] [data-testid="tile-value"]'), 'the CPU tile', 180_000);
out.tileSuppressed = rightClick(tile);
out.tile = await read();
await escape();

const space = document.querySelector('main > div');
const box = space.getBoundingClientRect();
out.spaceSuppressed = rightClick(space, box.left + 4, box.top + 4);
out.space = await read();
await escape();

const customize = [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Customize');
rightClick(customize);
out.unknown = await read();
await escape();
return out;
