// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  appDetailsTarget,
  categoriesOf,
  channelOptions,
  detailValue,
  flatpakRemote,
  installedSize,
  licencedRows,
  numberOfBox,
  ppaName,
  publisherOf,
  removablePackages,
  requiredByText,
  snapClassic,
  transactionBody,
} from './software-model';

describe('Applications', () => {
  const rows = [
    { source: 'system', package: 'gedit', category: 'Utility' },
    { source: 'system', package: 'gedit', category: 'Utility' },
    { source: 'system', package: null, category: 'System' },
    { source: 'snap', package: 'firefox', category: 'Network' },
    { source: 'user', package: null, category: '' },
    { source: 'system', package: 'vlc', category: 'AudioVideo' },
  ];

  it.each<[string, number[], string[]]>([
    ['nothing selected', [], []],
    ['two launchers of one package count once', [0, 1], ['gedit']],
    ['snap and local rows are not APT’s to remove', [3, 4], []],
    ['a system launcher without package is skipped', [2, 5], ['vlc']],
  ])('%s', (_name, picked, want) => {
    expect(removablePackages(picked.map((i) => rows[i]))).toEqual(want);
  });

  it('lists the categories sorted without blanks and opens details by source', () => {
    expect(categoriesOf(rows)).toEqual(['AudioVideo', 'Network', 'System', 'Utility']);
    expect(appDetailsTarget(rows[3])).toEqual({ name: 'firefox', source: 'snap' });
    expect(appDetailsTarget(rows[0])).toEqual({ name: 'gedit', source: 'apt' });
    expect(appDetailsTarget(rows[4])).toBeNull();
  });
});

describe('values from replies', () => {
  it.each<[unknown, string]>([
    ['Ubuntu Developers <ubuntu-devel-discuss@lists.ubuntu.com>', 'Ubuntu Developers'],
    ['Jane Doe', 'Jane Doe'],
    ['<only@address>', '—'],
    [null, '—'],
  ])('publisher of %j is %s', (m, want) => expect(publisherOf(m)).toBe(want));

  it.each<[boolean, unknown, boolean]>([
    [false, 'classic', true],
    [false, 'strict', false],
    [true, 'strict', true],
  ])('classic tick %s with confinement %s installs classic %s', (tick, conf, want) => expect(snapClassic(tick, conf)).toBe(want));

  it.each<[unknown, string]>([
    [undefined, 'flathub'],
    ['', 'flathub'],
    ['fedora', 'fedora'],
    ['gnome-nightly, flathub', 'gnome-nightly'],
  ])('flatpak remote of %j is %s', (remote, want) => expect(flatpakRemote(remote)).toBe(want));

  it.each<[unknown, string]>([
    [true, 'Yes'],
    [false, 'No'],
    ['', 'Not available'],
    [null, 'Not available'],
    [42, '42'],
  ])('details value %j reads %s', (v, want) => expect(detailValue(v)).toBe(want));

  it('reads Installed-Size as KiB and says when it is absent', () => {
    expect(installedSize('2048')).toBe(installedSize(2048));
    expect(installedSize('2048')).not.toBe('Not available');
    expect(installedSize(undefined)).toBe('Not available');
    expect(installedSize('n/a')).toBe('Not available');
  });

  it.each<[unknown, string]>([
    [[], 'nothing — removing it affects no other installed package'],
    [undefined, 'nothing — removing it affects no other installed package'],
    [['libreoffice-core', 'gimp'], 'libreoffice-core, gimp'],
  ])('required by %j', (list, want) => expect(requiredByText(list)).toBe(want));

  it('offers the channels in the reply’s order with their versions', () => {
    expect(channelOptions({ 'latest/stable': { version: '128.0' }, 'latest/beta': { version: '129.0b1' } })).toEqual([
      { value: 'latest/stable', label: 'latest/stable (128.0)' },
      { value: 'latest/beta', label: 'latest/beta (129.0b1)' },
    ]);
    expect(channelOptions(null)).toEqual([]);
  });
});

describe('ppaName', () => {
  it.each<[Record<string, unknown>, string]>([
    [{ uris: 'https://ppa.launchpadcontent.net/deadsnakes/ppa/ubuntu/' }, 'ppa:deadsnakes/ppa'],
    [{ uris: '', line: 'deb http://ppa.launchpadcontent.net/git-core/ppa/ubuntu noble main' }, 'ppa:git-core/ppa'],
    [{ uris: 'http://archive.ubuntu.com/ubuntu', ppa: 'someone/thing' }, 'ppa:'],
  ])('%j → %s', (row, want) => expect(ppaName(row)).toBe(want));
});

describe('transactionBody', () => {
  it('lists each group, the purged after the removed, and "none" for an empty one', () => {
    expect(transactionBody({ install: ['a', 'b'], upgrade: [], remove: ['c'], purge: ['d'] })).toBe(
      'Installed: a, b\n\nUpgraded: none\n\nRemoved: c, d',
    );
  });
  it('adds the error line only for a failed transaction', () => {
    expect(transactionBody({ error: 'Sub-process /usr/bin/dpkg returned an error code (1)' })).toBe(
      'Installed: none\n\nUpgraded: none\n\nRemoved: none\n\nError: Sub-process /usr/bin/dpkg returned an error code (1)',
    );
  });
});

describe('licences and the days box', () => {
  const rows = [
    { name: 'a', licenses: ['GPL-2', 'MIT'] },
    { name: 'b', licenses: ['MIT'] },
    { name: 'c', licenses: null },
  ];
  it.each<[string, string[]]>([
    ['', ['a', 'b', 'c']],
    ['MIT', ['a', 'b']],
    ['GPL-2', ['a']],
    ['GPL', []],
  ])('filter %j keeps %j', (filter, want) => expect(licencedRows(rows, filter).map((r) => r.name)).toEqual(want));

  it.each<[string, number]>([
    ['90', 90],
    ['', 0],
    ['  ', 0],
    ['7.5', 7.5],
    ['abc', 0],
  ])('box %j sends %d', (text, want) => expect(numberOfBox(text)).toBe(want));
});
