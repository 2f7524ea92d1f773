// The APT packages table on 4,000 packages: its row pipeline per keystroke of
// a filter and on a sort change, beside a bare filter and sort of the same
// rows in the same run. Goal: within 1.5x of the bare version.
import { bench, describe } from 'vitest';
import { formatDateTime } from '@/lib/format';
import { pipeline } from '@/shared/table-pipeline';
import { APT_COLUMNS } from './packages';
import { publisherOf } from './software-model';

let seed = 7;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};

const SECTIONS = ['libs', 'utils', 'admin', 'devel', 'python', 'x11', 'gnome', 'net'];
const ROWS: Record<string, unknown>[] = Array.from({ length: 4000 }, (_, i) => ({
  name: `${['lib', 'python3-', 'gir1.2-', 'fonts-', ''][i % 5]}pkg${Math.floor(random() * 100000)}-${i}`,
  version: `${i % 9}.${i % 17}.${i % 5}-${i % 3}ubuntu${i % 4}`,
  size: Math.floor(random() * 5e7),
  section: SECTIONS[i % SECTIONS.length],
  maintainer: `Ubuntu Developers <ubuntu-devel-discuss@lists.ubuntu.com>`,
  manual: i % 7 === 0,
  installed: 1_700_000_000 + i * 600,
  summary: `shared library for feature ${i % 311} of the ${SECTIONS[i % SECTIONS.length]} stack`,
}));

const TYPED = ['l', 'li', 'lib', 'libr', 'libre'];
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function bare(filter: string, key: string | null) {
  const q = filter.toLowerCase();
  const text = (r: Record<string, unknown>) =>
    [
      r.name,
      r.version,
      r.size,
      r.section,
      publisherOf(r.maintainer),
      r.manual === true ? 'yes' : 'dependency',
      formatDateTime(r.installed),
      r.summary,
    ]
      .map((v) => String(v).toLowerCase())
      .some((v) => v.includes(q));
  const kept = q ? ROWS.filter(text) : [...ROWS];
  return key ? kept.sort((a, b) => collator.compare(String(a[key]), String(b[key]))) : kept;
}

describe('4,000 APT packages: typing a filter of five letters', () => {
  bench('APT table pipeline', () => {
    for (const f of TYPED) pipeline(ROWS, APT_COLUMNS, f, null);
  });
  bench('bare filter', () => {
    for (const f of TYPED) bare(f, null);
  });
});

describe('4,000 APT packages: sort by name, then by section', () => {
  bench('APT table pipeline', () => {
    // A list of its own each time: the table keeps a list's order per column.
    const rows = [...ROWS];
    pipeline(rows, APT_COLUMNS, '', { key: 'name', dir: 'asc' });
    pipeline(rows, APT_COLUMNS, '', { key: 'section', dir: 'asc' });
  });
  bench('bare sort (one Intl.Collator)', () => {
    bare('', 'name');
    bare('', 'section');
  });
});
