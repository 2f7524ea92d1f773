// @vitest-environment node
// The catalogue kept honest, and the page's rules.
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { PAGE_MODULES } from '@/lib/page-modules';
import { PAGE_IDS } from '@/lib/pages';
import { CATALOGUE, EXTENDED_PAGES } from './catalogue';
import { S, featureRows, filterRows, idSortKey, overallOf, pageOfRow, statusVariant, tileCounts, tileLabel, type Areas } from './registry';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../../..');
const rows = featureRows(CATALOGUE);
const TEST_PATH = /\btests\/[\w./-]+\.(?:sh|cpp|mjs|ts|tsx)\b/g;

describe('the catalogue of this build', () => {
  it('has 25 modules and 539 features, numbered without gaps', () => {
    expect(CATALOGUE.map((m) => m.id)).toEqual(Array.from({ length: 25 }, (_, i) => i + 1));
    expect(rows).toHaveLength(539);
    expect(CATALOGUE[24].key).toBe('extended');
    expect(CATALOGUE[24].features).toHaveLength(30);
    expect(new Set(rows.map((r) => r.id)).size).toBe(539);
  });

  it('leads every feature to a page of the shell, module 25 by its own table', () => {
    expect(Object.keys(EXTENDED_PAGES).sort()).toEqual(CATALOGUE[24].features.map((_, i) => `25.${i + 1}`).sort());
    for (const r of rows) expect(PAGE_IDS, r.id).toContain(pageOfRow(r, EXTENDED_PAGES));
  });

  it('reads "Frontend Complete" only where the page of the feature is built', () => {
    const unbuilt = rows.filter((r) => r.frontend === S.FC && !PAGE_MODULES[pageOfRow(r, EXTENDED_PAGES) as keyof typeof PAGE_MODULES]);
    expect(unbuilt.map((r) => r.id)).toEqual([]);
  });

  it('gives every feature the overall state its five areas make', () => {
    const wrong = rows.filter((r) => r.overall !== overallOf([r.frontend, r.backend, r.integration, r.tests, r.verification]));
    expect(wrong.map((r) => r.id)).toEqual([]);
  });

  it('says "Verified" exactly where the note names a test of this project, and that test exists', () => {
    for (const r of rows) {
      const named = r.notes.match(TEST_PATH) ?? [];
      const verified = r.tests === S.V || r.verification === S.V || r.overall === S.V;
      expect(named.length > 0, `${r.id}: ${verified ? 'verified without naming its test' : 'names a test but is not verified'}`).toBe(verified);
      for (const path of named) expect(existsSync(join(repo, path)), `${r.id}: ${path} does not exist`).toBe(true);
    }
  });
});

describe('overallOf', () => {
  const { FC, BC, IN, T, V, NS, ID, B, U } = S;
  it.each<[string, Areas, string]>([
    ['all done and verified', [FC, BC, IN, V, V], V],
    ['all built, under test', [FC, BC, IN, T, T], T],
    ['tests pass but not yet verified', [FC, BC, IN, V, T], T],
    ['unsupported where it runs', [FC, BC, IN, T, U], U],
    ['blocked though the backend was never started', [FC, NS, IN, NS, B], B],
    ['backend in development', [FC, ID, ID, NS, NS], ID],
    ['backend in development, tested so far', [FC, ID, ID, T, T], ID],
    ['nothing but a frontend', [FC, NS, NS, NS, NS], NS],
    ['nothing at all', [NS, NS, NS, NS, NS], NS],
  ])('%s', (_what, areas, overall) => {
    expect(overallOf(areas)).toBe(overall);
  });
});

describe('the page rules', () => {
  it('sorts ids part by part', () => {
    const ids = ['10.1', '2.10', '9.24', '2.9', '25.3', '2.5'];
    expect([...ids].sort((a, b) => idSortKey(a).localeCompare(idSortKey(b)))).toEqual(['2.5', '2.9', '2.10', '9.24', '10.1', '25.3']);
  });

  it.each([
    ['25.24', 'extended', 'app'],
    ['25.1', 'extended', 'updates'],
    ['25.30', 'extended', 'reports'],
    ['3.11', 'software', 'software'],
    ['25.31', 'extended', null],
  ])('row %s of %s opens %s', (id, module, page) => {
    expect(pageOfRow({ id, module }, EXTENDED_PAGES)).toBe(page);
  });

  it.each([
    ['Verified', 'success'],
    ['Integrated', 'default'],
    ['Testing', 'default'],
    ['Frontend Complete', 'secondary'],
    ['Backend Complete', 'secondary'],
    ['Unsupported on This System', 'secondary'],
    ['In Development', 'warning'],
    ['Not Started', 'outline'],
    ['Blocked', 'destructive'],
    ['Something else', 'outline'],
  ])('%s is drawn as %s', (status, variant) => {
    expect(statusVariant(status)).toBe(variant);
  });

  it('counts tiles over the whole catalogue, only for states that occur, the unsupported one shortened', () => {
    const tiles = tileCounts(rows);
    expect(tiles.reduce((n, [, c]) => n + c, 0)).toBe(539);
    expect(tiles.map(([s]) => s)).not.toContain(S.FC);
    expect(tileLabel(S.U)).toBe('Unsupported here');
    expect(tileLabel(S.V)).toBe('Verified');
  });

  it('filters by module and overall state; a state nobody has gives nothing', () => {
    const devtoolsVerified = filterRows(rows, 'devtools', S.V);
    expect(devtoolsVerified.every((r) => r.module === 'devtools' && r.overall === S.V)).toBe(true);
    expect(devtoolsVerified).toHaveLength(rows.filter((r) => r.id.startsWith('17.') && r.overall === S.V).length);
    expect(filterRows(rows, '', S.IN)).toEqual([]);
    expect(filterRows(rows, '', '')).toHaveLength(539);
  });
});
