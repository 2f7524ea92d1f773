// DataTable's row pipeline on 5,000 rows (filter, then the digit-aware sort)
// beside a bare filter and sort with one Intl.Collator, in the same run.
// Goal: the pipeline within 1.5x of the bare version.
import { bench, describe } from 'vitest';
import { pipeline, type Column } from './table-pipeline';

interface Row {
  id: string;
  name: string;
  size: number;
  owner: string;
  path: string;
}

let seed = 42;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};

const ROWS: Row[] = Array.from({ length: 5000 }, (_, i) => {
  const n = Math.floor(random() * 100000);
  return {
    id: `r${i}`,
    name: `report-${n}-v${i % 13}.pdf`,
    size: Math.floor(random() * 1e9),
    owner: ['ana', 'bob', 'carol', 'dan'][i % 4],
    path: `/home/ana/Documents/${i % 50}/report-${n}.pdf`,
  };
});

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Name' },
  { key: 'size', label: 'Size' },
  { key: 'owner', label: 'Owner' },
  { key: 'path', label: 'Path' },
];

const FILTER = 'report-1';
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

describe('5,000 rows: filter and sort by name', () => {
  bench('DataTable pipeline', () => {
    // A list of its own each time: the table keeps a list's order per column.
    pipeline([...ROWS], COLUMNS, FILTER, { key: 'name', dir: 'asc' });
  });

  bench('bare filter and sort (one Intl.Collator)', () => {
    const q = FILTER.toLowerCase();
    ROWS.filter(
      (r) =>
        r.name.toLowerCase().includes(q) ||
        String(r.size).toLowerCase().includes(q) ||
        r.owner.toLowerCase().includes(q) ||
        r.path.toLowerCase().includes(q),
    ).sort((a, b) => collator.compare(a.name, b.name));
  });
});
