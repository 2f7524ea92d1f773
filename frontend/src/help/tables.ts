// The three tables behind the right-click help, with the term index built
// once when this chunk loads.
import type { PageId } from '@/lib/pages';
import { ACTION_HELP } from './action-help';
import { DESCRIPTIONS } from './descriptions';
import { GLOSSARY } from './glossary';
import { actionEntry, buildIndex, normaliseLabel, termEntry, type HelpEntry, type HelpTables } from './help';
import { PAGE_GUIDES } from './page-guides';

const own = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export const GLOSSARY_ENTRIES: readonly HelpEntry[] = GLOSSARY.map(termEntry);

const DESCRIBED = new Map(Object.entries(DESCRIPTIONS).map(([label, text]) => [normaliseLabel(label), text]));

export const HELP_TABLES: HelpTables = {
  index: buildIndex(GLOSSARY_ENTRIES),
  action: (kind) => (own(ACTION_HELP, kind) ? actionEntry(kind, ACTION_HELP[kind]) : null),
  describe: (label) => DESCRIBED.get(normaliseLabel(label)) ?? null,
  guide: (page) => {
    if (!own(PAGE_GUIDES, page)) return null;
    const g = PAGE_GUIDES[page as PageId];
    return { title: g.title, kind: 'Page', what: g.what, how: g.how };
  },
};
