// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  environmentsOf,
  installedDatabases,
  passphraseBadge,
  pathIssues,
  portPid,
  regenerableText,
  serviceOps,
  shadowedText,
  toolStatus,
  updateText,
  visibleTools,
} from './devtools';

describe('toolchains', () => {
  const tools = [
    { command: 'git', installed: true, install: 'sudo apt install git' },
    { command: 'cargo', installed: false, install: 'sudo apt install cargo' },
    { command: 'bun', installed: false },
    { command: 'go', installed: false, install: 'sudo apt install golang-go', error: 'probe broke' },
  ];

  it.each([
    [tools[0], { badge: 'available' }],
    // A missing tool is a status with its install hint, never "unsupported".
    [tools[1], { badge: 'not installed', hint: 'sudo apt install cargo' }],
    [tools[2], { badge: 'not installed', hint: '' }],
    // A probe that failed is no word that the tool is missing.
    [tools[3], { badge: 'unknown', hint: 'probe broke' }],
  ])('status of %o', (tool, status) => {
    expect(toolStatus(tool)).toEqual(status);
  });

  it('"Installed only" hides the missing tools; off lists them all', () => {
    expect(visibleTools(tools, true).map((t) => t.command)).toEqual(['git', 'go']);
    expect(visibleTools(tools, false)).toHaveLength(4);
  });
});

describe('environment and keys', () => {
  it.each([
    [true, 'ok'],
    [false, 'warning'],
    [undefined, 'unknown'],
    [null, 'unknown'],
  ])('passphrase_protected %s shows %s', (flag, badge) => {
    expect(passphraseBadge(flag)).toBe(badge);
  });

  it.each([
    [{ duplicate: true, relative: true }, ['duplicate', 'relative']],
    [{ duplicate: false, world_writable: true, relative: false }, ['world-writable']],
    [{ duplicate: true, world_writable: true, relative: true }, ['duplicate', 'world-writable', 'relative']],
    [{}, []],
  ])('PATH entry %o has badges %o', (entry, labels) => {
    expect(pathIssues(entry).map((b) => b.label)).toEqual(labels);
  });

  it('shadowed commands: one line each, candidates joined by two blanks', () => {
    expect(
      shadowedText([
        { tool: 'python3', candidates: ['/home/ana/.pyenv/shims/python3', '/usr/bin/python3'] },
        { tool: 'node', candidates: [] },
      ]),
    ).toBe('python3: /home/ana/.pyenv/shims/python3  /usr/bin/python3\nnode: ');
  });
});

describe('services and ports', () => {
  it.each([
    [{ active: 'active', enabled: 'enabled' }, ['Restart:restart', 'Stop:stop', 'Disable at boot:disable']],
    [{ active: 'inactive', enabled: 'disabled' }, ['Start:start', 'Enable at boot:enable']],
    [{ active: 'failed', enabled: 'static' }, ['Start:start', 'Enable at boot:enable']],
    [{ active: null, enabled: null }, ['Start:start', 'Enable at boot:enable']],
  ])('row %o offers %o', (row, ops) => {
    expect(serviceOps(row).map((o) => `${o.label}:${o.op}`)).toEqual(ops);
  });

  it('a database that is not installed is not listed', () => {
    const rows = [
      { unit: 'postgresql.service', installed: true },
      { unit: 'mysql.service', installed: false },
    ];
    expect(installedDatabases(rows).map((r) => r.unit)).toEqual(['postgresql.service']);
  });

  it.each([
    [{ pid: 4321 }, 4321],
    [{ pid: null }, null],
    [{}, null],
    [{ pid: 0 }, null],
    [{ pid: '12' }, null],
  ])('port row %o: pid %s', (row, pid) => {
    expect(portPid(row)).toBe(pid);
  });
});

describe('caches, projects and updates', () => {
  it.each([
    [{ tool: 'Rust toolchains', output: 'stable - Up to date : 1.80.0' }, 'stable - Up to date : 1.80.0'],
    [{ tool: 'pipx', installed: ['black 24.1.0', 'ruff 0.3.0'] }, 'black 24.1.0\nruff 0.3.0'],
    [{ tool: 'npm global packages', outdated: { eslint: { current: '8.0.0' } } }, '{\n "eslint": {\n  "current": "8.0.0"\n }\n}'],
    // Only "refreshes" present: that is what shows.
    [{ tool: 'Snap-packaged developer tools', refreshes: 'All snaps up to date.' }, 'All snaps up to date.'],
    [{ tool: 'npm global packages', outdated: null }, '—'],
    [{ tool: 'nothing' }, '—'],
  ])('update check %o', (check, text) => {
    expect(updateText(check)).toBe(text);
  });

  it('build folders and environments', () => {
    expect(regenerableText([{ dir: 'node_modules', size: 2048 }, { dir: 'target', size: null }])).toBe('node_modules 2.0 KB, target —');
    expect(regenerableText(undefined)).toBe('');
    expect(environmentsOf({ venvs: [{ path: '/a/.venv' }], conda: [{ path: '/opt/conda', conda: true }] }).map((e) => e.path)).toEqual([
      '/a/.venv',
      '/opt/conda',
    ]);
  });
});
