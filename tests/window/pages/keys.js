// The keyboard in the real window, on the Files page at home: the arrow keys
// move the focused row; Enter on a folder's row opens it and leaves the focus
// on a row; Escape from a row's Info dialog gives the focus back to its Info
// button; a sidebar entry takes the focus to the page's heading.
const t = window.__zorqTest;
const out = {};
const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
const rowsOf = () => [...document.querySelectorAll('main tbody tr[data-slot]')];
const named = (name) => rowsOf().find((r) => r.cells[1]?.innerText.trim() === name);
const focusText = () => {
  const a = document.activeElement;
  return a ? `${a.tagName.toLowerCase()}:${t.norm(a.tagName === 'TR' ? a.cells[1]?.innerText : a.textContent)}` : 'none';
};
await t.go('files');
await t.idle();
out.tabStops = rowsOf().filter((r) => r.tabIndex === 0).length;
const first = rowsOf()[0];
first.focus();
key(first, 'ArrowDown');
out.afterDown = focusText();
key(document.activeElement, 'End');
out.afterEnd = focusText();
key(document.activeElement, 'Home');
out.afterHome = focusText();

const folder = named(ENV.folder);
if (!folder) throw new Error(`no row for ${ENV.folder}`);
folder.focus();
key(folder, 'Enter');
await t.until('the folder opened', () => named(ENV.inside));
await t.idle();
await t.until('a focused row', () => document.activeElement?.tagName === 'TR');
out.afterEnter = focusText();

const row = named(ENV.inside);
const info = [...row.querySelectorAll('button')].find((b) => t.norm(b.textContent) === 'Info');
info.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
info.click();
const dialog = await t.until('the Info dialog', () => document.querySelector('[role="dialog"]'));
key(dialog, 'Escape');
await t.until('the dialog closed', () => !document.querySelector('[role="dialog"]'));
await t.until('the focus back', () => document.activeElement !== document.body && document.activeElement);
out.afterEscape = focusText();
out.escapeInRow = document.activeElement?.closest('tr') === named(ENV.inside);

// An entry of an open group, of another page.
const entry = [...document.querySelectorAll('nav[aria-label="Modules"] li button[title]')].find(
  (b) => !b.closest('[inert]') && b.getBoundingClientRect().height > 0 && !b.hasAttribute('aria-current'),
);
out.sidebarEntry = entry.getAttribute('title');
entry.focus();
entry.click();
await t.until(`the ${out.sidebarEntry} page`, () => t.norm(document.querySelector('main h1')?.textContent) === out.sidebarEntry);
await t.idle();
out.afterSidebar = focusText();
return out;
