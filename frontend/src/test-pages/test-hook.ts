// TEST BUILDS ONLY: `window.__zorqTest`, through which the real-window checks
// drive the pages (go to a page, pick a tab, read rows, press buttons).
// main.tsx loads this module only in the test modes; the product build drops
// that branch whole.
import type { Query, QueryClient } from '@tanstack/react-query';
import { useUiStore } from '../lib/store';
import { PAGE_IDS, PAGE_TABLE, type PageId } from '../lib/pages';
import { findHelp, loadHelpTables } from '../help/help';

const norm = (s: string | null | undefined) => (s ?? '').replace(/\s+/g, ' ').trim();
const tick = () => new Promise((r) => setTimeout(r, 0));
const frame = () => new Promise((r) => requestAnimationFrame(() => r(undefined)));

function visible(el: Element): boolean {
  const box = (el as HTMLElement).getBoundingClientRect?.();
  return !!box && (box.width > 0 || box.height > 0);
}

async function until<T>(what: string, probe: () => T | null | undefined | false | Promise<T | null | undefined | false>, ms = 15_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const got = await probe();
    if (got) return got;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Where the page's own content lives: an open dialog first, else the main area. */
function scope(): ParentNode {
  const dialogs = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')].filter(visible);
  return dialogs.at(-1) ?? document.querySelector('main') ?? document.body;
}

const CLICKABLE = 'button, [role="button"], [role="tab"], [role="menuitem"], [role="option"], [role="link"], a, summary, label';

function byText(text: string, root: ParentNode = scope()): HTMLElement | null {
  const want = norm(text);
  const candidates = [...root.querySelectorAll<HTMLElement>(CLICKABLE)].filter(visible);
  return (
    candidates.find((el) => norm(el.textContent) === want || norm(el.getAttribute('aria-label')) === want) ??
    candidates.find((el) => norm(el.textContent).startsWith(want)) ??
    null
  );
}

function field(label: string): HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement | null {
  const want = norm(label);
  const root = scope();
  for (const l of root.querySelectorAll('label')) {
    if (norm(l.textContent) !== want) continue;
    const target = l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector('input, textarea, select');
    if (target) return target as HTMLInputElement;
  }
  const fields = [...root.querySelectorAll<HTMLInputElement>('input, textarea, select')];
  return fields.find((f) => norm(f.getAttribute('aria-label')) === want || norm(f.getAttribute('placeholder')) === want) ?? null;
}

/** Sets a React-controlled field the way typing does. */
function setValue(el: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) {
  const proto = Object.getPrototypeOf(el) as object;
  const setter = Object.getOwnPropertyDescriptor(proto, 'value')?.set;
  setter?.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
}

/** The heading that introduces `el`: the last heading before it inside its nearest ancestor that has one. */
function headingOf(el: Element): string | null {
  for (let a = el.parentElement; a; a = a.parentElement) {
    const before = [...a.querySelectorAll('h1, h2, h3, h4, [role="heading"]')].filter(
      (h) => !h.contains(el) && h.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING,
    );
    if (before.length) return norm(before.at(-1)!.textContent);
  }
  return null;
}

/** What the help walk right-clicks on the shown page: table headers, tiles, action buttons and section headings. */
function helpTargets(): { what: string; el: Element; label: string }[] {
  const main = document.querySelector('main');
  if (!main) return [];
  const out: { what: string; el: Element; label: string }[] = [];
  const add = (what: string, el: Element, label: string | null | undefined) => {
    const l = norm(label);
    if (l && visible(el)) out.push({ what, el, label: l });
  };
  for (const th of main.querySelectorAll('th')) add('header', th, th.textContent);
  for (const el of main.querySelectorAll('[data-help]')) add('tile', el, el.getAttribute('data-help'));
  for (const el of main.querySelectorAll('[data-help-action]')) add('action', el, el.textContent || el.getAttribute('aria-label'));
  for (const h of main.querySelectorAll('h2, h3')) add('heading', h, h.textContent);
  return out;
}

// What a check waits for: a query with no data yet, or one asked again
// because something changed. A live page's timed refetches never end, and
// on a busy machine they overlap; waiting for them would never settle.
const awaited = (q: Query) => q.state.status === 'pending' || q.state.isInvalidated;

export function installTestHook(client: QueryClient): void {
  const idle = async (quietMs = 300, ms = 30_000) => {
    const end = Date.now() + ms;
    let quietSince = Date.now();
    for (;;) {
      await frame();
      const busy = client.isFetching({ predicate: awaited }) > 0 || client.isMutating() > 0;
      if (busy) quietSince = Date.now();
      else if (Date.now() - quietSince >= quietMs) return;
      if (Date.now() > end) {
        const still = client
          .getQueryCache()
          .findAll({ predicate: (q) => awaited(q) && q.state.fetchStatus === 'fetching' })
          .map((q) => JSON.stringify(q.queryKey));
        throw new Error(`the page did not settle (queries still fetching: ${still.join(', ') || 'a change'})`);
      }
      await new Promise((r) => setTimeout(r, 25));
    }
  };

  const api = {
    idle,
    // `settleMs`: how long its queries may take to settle (a page that walks
    // folders on its first visit takes longer on a busy machine).
    async go(page: PageId, settleMs = 30_000) {
      if (!PAGE_IDS.includes(page)) throw new Error(`no page "${page}"`);
      const label = PAGE_TABLE.find((p) => p.id === page)?.label;
      // A page's first visit loads its code: slow on a busy machine, where it
      // may need another go before the page comes up. Its queries then get
      // one wait to settle: going again would not make them quicker.
      const there = useUiStore.getState().page === page;
      const before = document.querySelector('main h1');
      const beforeText = norm(before?.textContent);
      for (let attempt = 1; ; attempt++) {
        useUiStore.getState().navigate(page);
        try {
          // React may keep the heading's element from page to page: a new
          // text tells the page came up as well as a new element does.
          await until(
            `page ${page}`,
            () => {
              const h1 = document.querySelector('main h1');
              const text = norm(h1?.textContent);
              return h1 && (there || h1 !== before || text !== beforeText || text === label) ? h1 : null;
            },
            60_000,
          );
          break;
        } catch (e) {
          if (attempt >= 4) throw e;
        }
      }
      await idle(300, settleMs);
    },
    async tab(label: string, settleMs = 30_000) {
      const want = norm(label);
      const el = await until(`tab "${label}"`, () =>
        [...document.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => norm(t.textContent) === want && visible(t)),
      );
      el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
      // The tab strip selects on mousedown; a window without focus gets no focus event either.
      el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
      el.click();
      el.focus();
      await until(`tab "${label}" selected`, () => el.getAttribute('aria-selected') === 'true');
      await idle(300, settleMs);
    },
    /** Rows (after filtering) of the table under heading `title`, or of the only/first table. */
    rows(title?: string): number {
      const tables = [...document.querySelectorAll('[data-total-rows]')].filter(visible);
      const table = title === undefined ? tables[0] : tables.find((t) => headingOf(t) === norm(title));
      if (!table) throw new Error(title === undefined ? 'no table on the page' : `no table under "${title}"`);
      return Number(table.getAttribute('data-total-rows'));
    },
    text(selector?: string): string {
      const el = selector ? document.querySelector<HTMLElement>(selector) : (scope() as HTMLElement);
      if (!el) throw new Error(`nothing matches ${selector}`);
      return el.innerText;
    },
    async waitText(text: string, ms = 60_000) {
      await until(`the text "${text}"`, () => (document.body.innerText.includes(text) ? true : null), ms);
    },
    async click(text: string) {
      const el = await until(`a control "${text}"`, () => byText(text), 5_000);
      if ((el as HTMLButtonElement).disabled) throw new Error(`"${text}" is disabled`);
      el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
      el.click();
      await tick();
      await idle();
    },
    async type(label: string, text: string) {
      const el = await until(`a field "${label}"`, () => field(label), 5_000);
      el.focus();
      setValue(el, text);
      await tick();
    },
    /**
     * Picks an option of a native select or of a list box (a combobox whose
     * options open outside the page's main area); `value` is the option's
     * value or text, or a test of its text.
     */
    async select(label: string, value: string | ((text: string) => boolean)) {
      const matches = (text: string, v?: string) =>
        typeof value === 'function' ? value(norm(text)) : norm(text) === norm(value) || v === value;
      const want = norm(label);
      const el = await until(
        `a field "${label}"`,
        () => {
          const box = [...document.querySelectorAll<HTMLElement>('[role="combobox"]')].find(
            (c) => norm(c.getAttribute('aria-label')) === want && visible(c),
          );
          // A list box may keep a hidden native select for forms: that one is not the control.
          const f = field(label);
          return box ?? (f && f.getAttribute('aria-hidden') !== 'true' ? f : null);
        },
        5_000,
      );
      if (el instanceof HTMLSelectElement) {
        const option = [...el.options].find((o) => matches(o.textContent ?? '', o.value));
        if (!option) throw new Error(`"${label}" has no option "${String(value)}"`);
        setValue(el, option.value);
      } else {
        el.click();
        const option = await until(`an option "${String(value)}" of "${label}"`, () =>
          [...document.querySelectorAll<HTMLElement>('[role="option"]')].find((o) => visible(o) && matches(o.textContent ?? '')),
        );
        option.click();
      }
      await idle();
    },
    /** Waits (a minute unless told) until `probe` gives something truthy; resolves with it. */
    until: <T>(what: string, probe: () => T | null | undefined | false | Promise<T | null | undefined | false>, ms = 60_000) =>
      until(what, probe, ms),
    /** A query's reply data, asked the way the pages ask. */
    async query(name: string, args: unknown = null): Promise<unknown> {
      const bridge = (window as unknown as { __ZORQ__: { invoke(cmd: string, a: unknown): Promise<{ data: unknown }> } }).__ZORQ__;
      return (await bridge.invoke('query', { name, args })).data;
    },
    norm,
    /**
     * Every help target of the shown page with the card a right click on it
     * opens: null where it would open the page's guide instead (nothing specific).
     */
    async helpCards(): Promise<{ what: string; label: string; title: string | null; ctx: string; described: boolean; pages: readonly string[] | null }[]> {
      const tables = await loadHelpTables();
      const page = useUiStore.getState().page;
      return helpTargets().map(({ what, el, label }) => {
        const found = findHelp(el, tables, page);
        // A card whose text only names the thing and where it is: no description was written for it.
        const described = !!found.entry && !/^The “/.test(found.entry.what);
        return { what, label, title: found.entry?.title ?? null, ctx: found.ctx, described, pages: found.entry?.pages ?? null };
      });
    },
    /** Presses the action dialog's Run once the plan is shown; resolves with the final status line. */
    async run(phrase?: string, ms = 120_000): Promise<string> {
      // The topmost dialog, asked again each time: an action started from a
      // dialog opens above it once its code has loaded.
      const topmost = () => [...document.querySelectorAll('[role="dialog"]')].filter(visible).at(-1);
      await until('the action dialog', topmost, 15_000);
      if (phrase !== undefined) {
        const input = await until('the confirmation field', () => topmost()?.querySelector<HTMLInputElement>('#confirm-phrase'), 15_000);
        setValue(input, phrase);
      }
      const run = await until(
        'an enabled Run',
        () =>
          [...(topmost()?.querySelectorAll<HTMLButtonElement>('button') ?? [])].find(
            (b) => !b.disabled && ['Run', 'Authenticate & run'].includes(norm(b.textContent)),
          ),
        30_000,
      );
      const dialog = run.closest('[role="dialog"]') ?? document.body;
      run.click();
      const end = await until('the task to end', () => dialog.querySelector('[data-testid="task-end"]'), ms);
      return norm(end.textContent);
    },
  };
  (window as unknown as { __zorqTest: typeof api }).__zorqTest = api;
}
