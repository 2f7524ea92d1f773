// The three tables behind the right-click help, with the term index built
// once when this chunk loads.
import type { PageId } from '@/lib/pages';
import { ACTION_HELP } from './action-help';
import { GLOSSARY } from './glossary';
import { actionEntry, buildIndex, termEntry, type HelpEntry, type HelpTables } from './help';
import { PAGE_GUIDES } from './page-guides';

const own = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export const GLOSSARY_ENTRIES: readonly HelpEntry[] = GLOSSARY.map(termEntry);

export const HELP_TABLES: HelpTables = {
  index: buildIndex(GLOSSARY_ENTRIES),
  action: (kind) => (own(ACTION_HELP, kind) ? actionEntry(kind, ACTION_HELP[kind]) : null),
  guide: (page) => {
    if (!own(PAGE_GUIDES, page)) return null;
    const g = PAGE_GUIDES[page as PageId];
    return { title: g.title, kind: 'Page', what: g.what, how: g.how };
  },
};
