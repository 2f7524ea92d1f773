import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { QUERIES, registryDifferences, type ProgramQueryRow } from './queries';

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.ZORQ_BUILD_DIR ?? resolve(here, '../../../build');
const probe = resolve(buildDir, 'tests/zorq-query-table');

describe('query registry', () => {
  it("matches the program's query table name for name and key for key", () => {
    // The probe is built with the program; `make test` builds both first.
    expect(existsSync(probe), `${probe} is missing: build the program first`).toBe(true);
    const program = JSON.parse(execFileSync(probe, { encoding: 'utf8' })) as ProgramQueryRow[];
    expect(program.length).toBeGreaterThan(0);
    expect(registryDifferences(program)).toEqual([]);
  });

  const program: ProgramQueryRow[] = [
    { name: 'app.prefs', args: [], whole: false },
    { name: 'app.history', args: ['limit'], whole: false },
    { name: 'app.save_prefs', args: [], whole: true },
  ];
  type Reg = Record<string, { keys: string[]; whole: boolean }>;
  const registry: Reg = {
    'app.prefs': { keys: [], whole: false },
    'app.history': { keys: ['limit'], whole: false },
    'app.save_prefs': { keys: [], whole: true },
  };

  it.each<[string, ProgramQueryRow[], Reg, string[]]>([
    ['the same names and keys', program, registry, []],
    [
      'a name only the program has',
      [...program, { name: 'app.version', args: [], whole: false }],
      registry,
      ['only in the program: app.version'],
    ],
    [
      'a name only the front end has',
      program,
      { ...registry, 'app.versoin': { keys: [], whole: false } },
      ['only in the front end: app.versoin'],
    ],
    [
      'an argument key that differs',
      program,
      { ...registry, 'app.history': { keys: ['lmit'], whole: false } },
      ['arguments of app.history: program [limit], front end [lmit]'],
    ],
    [
      'a handler that reads its whole arguments on one side only',
      program,
      { ...registry, 'app.save_prefs': { keys: [], whole: false } },
      ['app.save_prefs reads its whole arguments value: program true, front end false'],
    ],
  ])('reports %s', (_label, rows, reg, differences) => {
    expect(registryDifferences(rows, reg)).toEqual(differences);
  });

  it('lists exactly the argument keys of each type', () => {
    expect(QUERIES['app.history'].keys).toEqual(['limit']);
    expect(QUERIES['app.save_prefs']).toMatchObject({ keys: [], whole: true });
  });
});
