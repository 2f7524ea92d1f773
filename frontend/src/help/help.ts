// The right-click help: what a card shows, how a label finds its term, what
// the user pointed at and where the card goes. The tables themselves live in
// a chunk of their own (`tables.ts`), loaded once per window.

export type HelpKind = 'Metric' | 'Concept' | 'Setting' | 'Feature' | 'Action' | 'Page';
export type BandTone = 'good' | 'warn' | 'bad' | 'info';

export interface HelpBand {
  label: string;
  tone: BandTone;
  text: string;
}

export interface HelpEntry {
  title: string;
  kind: HelpKind;
  match?: readonly string[];
  what: string;
  why?: string;
  range?: readonly HelpBand[];
  how?: string;
  caution?: string;
  /** The pages whose words the term explains; none: every page's. */
  pages?: readonly string[];
}

/** A glossary term as written: its bands are the Healthy, Watch and Critical texts, null where it has none. */
export interface GlossaryTerm {
  title: string;
  kind: Exclude<HelpKind, 'Page'>;
  match: readonly string[];
  what: string;
  why?: string;
  bands?: readonly [string | null, string | null, string | null];
  how?: string;
  caution?: string;
  /** The pages whose words it explains (a word like "State" or "Mode" means another thing elsewhere); none: every page's. */
  pages?: readonly string[];
}

export interface HelpTables {
  index: ReadonlyMap<string, HelpEntry>;
  action: (kind: string) => HelpEntry | null;
  guide: (page: string) => HelpEntry | null;
  /** What a column, tile or section of that label is, where no glossary term fits. */
  describe: (label: string) => string | null;
  /** What a column of that label means on that page (and tab), before any glossary term. */
  column: (page: string, tab: string, label: string) => string | null;
}

const BANDS: readonly { label: string; tone: BandTone }[] = [
  { label: 'Healthy', tone: 'good' },
  { label: 'Watch', tone: 'warn' },
  { label: 'Critical', tone: 'bad' },
];

export function termEntry(term: GlossaryTerm): HelpEntry {
  const { bands, ...rest } = term;
  const range = (bands ?? []).flatMap((text, i) => (text ? [{ ...BANDS[i], text }] : []));
  return range.length ? { ...rest, range } : rest;
}

/** The key of the index and of every lookup. */
export function normaliseLabel(text: string | null | undefined): string {
  return (text ?? '')
    .toLowerCase()
    .replaceAll('…', '')
    .replaceAll('(admin)', '')
    .replaceAll('(administrator)', '')
    .replace(/[^a-z0-9%°↓↑≥ ./-]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

/** Each term under its title and then its further labels; the earlier term keeps a shared key. */
export function buildIndex(entries: readonly HelpEntry[]): Map<string, HelpEntry> {
  const index = new Map<string, HelpEntry>();
  for (const e of entries) {
    for (const label of [e.title, ...(e.match ?? [])]) {
      const key = normaliseLabel(label);
      if (key && !index.has(key)) index.set(key, e);
    }
  }
  return index;
}

// A number with its unit ("45 %", "3.2 GHz", "12 MB/s"). The unit must end
// its word, so "45% busy" keeps "busy".
const NUMBER_WITH_UNIT = /[0-9.,%°]+\s*(?:(?:gb|mb|kb|b|mhz|ghz|w|v|wh|ms|s|h|c|k)(?![a-z]))?(?:\/s)?/g;

/** Whether a term explains the words of that page ('' where the page is not known). */
export const termFits = (entry: HelpEntry, page: string) => !page || !entry.pages || entry.pages.includes(page);

export function lookupTerm(index: ReadonlyMap<string, HelpEntry>, label: string | null | undefined, page = ''): HelpEntry | null {
  const key = normaliseLabel(label);
  if (!key || key.length > 80) return null;
  const get = (k: string) => {
    const hit = index.get(k);
    return hit && termFits(hit, page) ? hit : undefined;
  };
  const exact = get(key);
  if (exact) return exact;
  const bare = key.replace(NUMBER_WITH_UNIT, ' ').replace(/\s+/g, ' ').trim();
  if (!bare) return null;
  const found = get(bare);
  if (found) return found;
  const words = bare.split(' ');
  for (let n = Math.min(4, words.length); n >= 1; n--) {
    const prefix = words.slice(0, n).join(' ');
    if (prefix.length <= 2) continue;
    const hit = get(prefix);
    if (hit) return hit;
  }
  return null;
}

/** "apt_install" → "Apt Install". */
export function actionTitle(kind: string): string {
  return kind
    .replaceAll('_', ' ')
    .split(' ')
    .map((w) => (w ? w[0].toUpperCase() + w.slice(1) : w))
    .join(' ');
}

export function actionEntry(kind: string, what: string): HelpEntry {
  return {
    title: actionTitle(kind),
    kind: 'Action',
    what,
    how: 'Clicking shows a preview of the exact operations first. Nothing changes until you confirm.',
    caution:
      'Administrator steps ask for your password through PolicyKit. Every change is verified and recorded in Tasks & History.',
  };
}

export interface FoundHelp {
  entry: HelpEntry | null;
  /** The text that was looked up: the first non-empty label tried on the way. */
  ctx: string;
}

const squash = (s: string | null | undefined) => (s ?? '').replace(/\s+/g, ' ').trim();
const textOf = (el: Element | null | undefined) => squash(el?.textContent);
const CARD_TITLE = 'h2, h3, .eyebrow, .text-\\[13px\\].font-medium';
const NAMED = 'button, label, h1, h2, h3, h4, [role="tab"], [role="button"], .eyebrow';

/** The header cell of a cell's column in the table's first header row. */
function headerCell(cell: HTMLTableCellElement): HTMLTableCellElement | null {
  const table = cell.closest('table');
  if (!table) return null;
  const head = [...table.rows].find((r) => r.querySelector('th')) ?? null;
  if (!head) return null;
  // Columns by position, counting the spans of the cells before this one.
  const row = cell.parentElement as HTMLTableRowElement | null;
  let col = 0;
  for (const c of row?.cells ?? []) {
    if (c === cell) break;
    col += c.colSpan || 1;
  }
  let at = 0;
  for (const c of head.cells) {
    if (col < at + (c.colSpan || 1)) return c;
    at += c.colSpan || 1;
  }
  return null;
}

/** The label of the tab whose panel an element sits in ('' outside tabs). */
function tabOf(el: Element): string {
  const panel = el.closest('[role="tabpanel"]');
  const id = panel?.getAttribute('aria-labelledby');
  return id ? textOf(el.ownerDocument.getElementById(id)) : '';
}

/** The title of the section an element sits in (its card's heading). */
function sectionOf(el: Element): string {
  const box = el.closest('section, .surface');
  return textOf(box?.querySelector('h2, h3'));
}

/** The text just under a heading: a section's own description. */
function descriptionUnder(heading: Element): string {
  const next = heading.nextElementSibling;
  return next && next.tagName.toLowerCase() === 'p' ? textOf(next) : '';
}

type Described = 'column' | 'tile' | 'section';

function columnEntry(label: string, what: string): HelpEntry {
  return { title: label, kind: 'Concept', what, how: 'Click the header to sort the rows by this column, and again to reverse the order.' };
}

/**
 * A card for a column, tile or section that no glossary term names: its own
 * description (from the description table, or the text the page shows under
 * a heading), else what can be said of it from where it is.
 */
function describedEntry(tables: HelpTables, label: string, what: Described, where: string, own = ''): HelpEntry {
  const text = tables.describe(label) ?? (own || null);
  const place = where && normaliseLabel(where) !== normaliseLabel(label) ? ` in “${where}”` : '';
  switch (what) {
    case 'column':
      return columnEntry(label, text ?? `The “${label}” of each row${place}.`);
    case 'tile':
      return { title: label, kind: 'Metric', what: text ?? `The current “${label}” figure${place}, read when the page loaded or last refreshed.` };
    case 'section':
      return { title: label, kind: 'Feature', what: text ?? `The “${label}” part of this page.`, how: 'Right-click a column, figure or button inside it for help on that item.' };
  }
}

/**
 * What the user pointed at: the element itself and up to nine ancestors. On
 * `page` a column is first what that page (and tab) says it is, and a term
 * kept to other pages is passed over.
 */
export function findHelp(start: Element | null, tables: HelpTables, page = ''): FoundHelp {
  let ctx = '';
  const tried = (label: string | null | undefined) => {
    const s = squash(label);
    if (s && !ctx) ctx = s;
    return s;
  };
  const term = (label: string | null | undefined) => lookupTerm(tables.index, tried(label), page);
  let el: Element | null = start;
  for (let depth = 0; el && depth < 10; depth++, el = el.parentElement) {
    const help = el.getAttribute('data-help');
    if (help !== null) {
      const hit = term(help);
      if (hit) return { entry: hit, ctx: squash(help) };
      if (squash(help)) return { entry: describedEntry(tables, squash(help), 'tile', sectionOf(el)), ctx: squash(help) };
    }
    const kind = el.getAttribute('data-help-action');
    if (kind !== null) {
      const hit = tables.action(kind);
      if (hit) return { entry: hit, ctx: tried(el.textContent) };
    }
    const tag = el.tagName.toLowerCase();
    if (tag === 'td' || tag === 'th') {
      const th = headerCell(el as HTMLTableCellElement);
      const header = tried(textOf(th));
      // What the page says its column is comes before what the word means elsewhere.
      const here = header ? (th?.getAttribute('data-help-text') || tables.column(page, tabOf(el), header)) : null;
      if (here) return { entry: columnEntry(header, here), ctx: header };
      const own = tried(el.textContent);
      const hit = term(header) ?? term(own);
      if (hit) return { entry: hit, ctx: header || own };
      // A header is about its column: never the card of something around the table.
      if (tag === 'th' && own) return { entry: describedEntry(tables, own, 'column', sectionOf(el)), ctx: own };
    }
    const dtChild = [...el.children].some((c) => c.tagName.toLowerCase() === 'dt');
    if (tag === 'dt' || tag === 'dd' || dtChild) {
      const row = tag === 'dt' || tag === 'dd' ? el.parentElement : el;
      const dt = row ? [...row.children].find((c) => c.tagName.toLowerCase() === 'dt') : undefined;
      const hit = term(textOf(dt));
      if (hit) return { entry: hit, ctx: textOf(dt) };
    }
    if (el.matches(NAMED)) {
      const aria = el.getAttribute('aria-label');
      const byAria = aria !== null ? term(aria) : null;
      if (byAria) return { entry: byAria, ctx: squash(aria) };
      const byText = term(el.textContent);
      if (byText) return { entry: byText, ctx: textOf(el) };
      if (/^h[234]$/.test(tag) && textOf(el)) {
        return { entry: describedEntry(tables, textOf(el), 'section', '', descriptionUnder(el)), ctx: textOf(el) };
      }
    }
    if (el.classList.contains('surface')) {
      const title = el.querySelector(CARD_TITLE);
      const hit = term(textOf(title));
      if (hit) return { entry: hit, ctx: textOf(title) };
    }
  }
  return { entry: null, ctx };
}

export const CARD_MARGIN = 12;

/** Where the card goes: beside the pointer, flipped left or moved up near the window's edges. */
export function placeCard(
  at: { x: number; y: number },
  card: { width: number; height: number },
  win: { width: number; height: number },
): { left: number; top: number } {
  let left = at.x + 10;
  let top = at.y + 10;
  if (left + card.width > win.width - CARD_MARGIN) left = Math.max(CARD_MARGIN, at.x - card.width - 10);
  if (top + card.height > win.height - CARD_MARGIN) top = Math.max(CARD_MARGIN, win.height - card.height - CARD_MARGIN);
  return { left, top };
}

export { wantsNativeMenu } from './native-menu';

let loading: Promise<HelpTables> | null = null;
/** The help tables, fetched once per window. */
export function loadHelpTables(): Promise<HelpTables> {
  loading ??= import('./tables').then((m) => m.HELP_TABLES);
  loading.catch(() => {
    loading = null;
  });
  return loading;
}
