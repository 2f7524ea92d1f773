// The three tables behind the right-click help, with the term index built
// once when this chunk loads.
import type { PageId } from '@/lib/pages';
import { ACTION_HELP } from './action-help';
import { COLUMNS } from './columns';
import { DESCRIPTIONS } from './descriptions';
import { GLOSSARY } from './glossary';
import { actionEntry, buildIndex, normaliseLabel, termEntry, type HelpEntry, type HelpTables } from './help';
import { PAGE_GUIDES } from './page-guides';

const own = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export const GLOSSARY_ENTRIES: readonly HelpEntry[] = GLOSSARY.map(termEntry);

const DESCRIBED = new Map(Object.entries(DESCRIPTIONS).map(([label, text]) => [normaliseLabel(label), text]));

const BY_COLUMN = new Map<string, string>();
for (const [page, columns] of Object.entries(COLUMNS)) {
  for (const [key, text] of Object.entries(columns)) {
    const [tab, label] = key.includes(' › ') ? key.split(' › ') : ['', key];
    BY_COLUMN.set(`${page}\u0000${normaliseLabel(tab)}\u0000${normaliseLabel(label)}`, text);
  }
}

export const HELP_TABLES: HelpTables = {
  index: buildIndex(GLOSSARY_ENTRIES),
  action: (kind) => (own(ACTION_HELP, kind) ? actionEntry(kind, ACTION_HELP[kind]) : null),
  describe: (label) => DESCRIBED.get(normaliseLabel(label)) ?? null,
  // The table's own tab first, then the whole page.
  column: (page, tab, label) =>
    BY_COLUMN.get(`${page}\u0000${normaliseLabel(tab)}\u0000${normaliseLabel(label)}`) ??
    BY_COLUMN.get(`${page}\u0000\u0000${normaliseLabel(label)}`) ??
    null,
  guide: (page) => {
    if (!own(PAGE_GUIDES, page)) return null;
    const g = PAGE_GUIDES[page as PageId];
    return { title: g.title, kind: 'Page', what: g.what, how: g.how };
  },
};
