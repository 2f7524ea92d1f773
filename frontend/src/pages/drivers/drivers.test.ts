// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { bluetoothDrivers, driverCell, firmwareFlags, newestRelease, rowsOfKind, savedTo, unloadState } from './drivers';

describe('driverCell', () => {
  it.each<[string, unknown, { text: string; warn: boolean }]>([
    ['a bound driver', { driver: 'i915', missing: false }, { text: 'i915', warn: false }],
    ['a device that lacks one', { driver: null, missing: true }, { text: 'none', warn: true }],
    // A host bridge has none and needs none: no warning the other tabs would contradict.
    ['a bridge', { driver: null, missing: false, class: 'Host bridge [0600]' }, { text: 'not needed', warn: false }],
  ])('%s', (_name, row, want) => expect(driverCell(row)).toEqual(want));
});

describe('unloadState', () => {
  it.each<[string, unknown, boolean, string]>([
    ['a free module', { protected: false, used_by_count: 0 }, false, ''],
    ['a used module', { protected: false, used_by_count: 1 }, true, 'In use'],
    ['a protected module', { protected: true, used_by_count: 0 }, true, 'Critical driver — unloading blocked'],
    ['protected and used: protection is the reason', { protected: true, used_by_count: 3 }, true, 'Critical driver — unloading blocked'],
    ['no count reported', { protected: false, used_by_count: null }, false, ''],
  ])('%s', (_name, module, disabled, title) => expect(unloadState(module)).toEqual({ disabled, title }));
});

describe('rowsOfKind', () => {
  const rows = [{ kind: 'Wi-Fi' }, { kind: 'Ethernet' }, { kind: 'Wi-Fi 6' }, { kind: 'Graphics' }];
  it.each<[string, number]>([
    ['', 4],
    ['Wi-Fi', 1],
    ['Storage', 0],
  ])('kind %j keeps %i rows', (kind, n) => expect(rowsOfKind(rows, kind)).toHaveLength(n));
});

describe('firmwareFlags', () => {
  it.each<[unknown, string]>([
    [['updatable', 'internal', 'require-ac'], 'internal, require-ac'],
    [['needs-reboot', 'usable-during-update', 'registered'], 'needs-reboot, usable-during-update'],
    [['updatable'], ''],
    [null, ''],
  ])('%j reads %j', (flags, want) => expect(firmwareFlags(flags)).toBe(want));
});

describe('small texts', () => {
  it('joins Bluetooth adapters, or says none', () => {
    expect(bluetoothDrivers([{ name: 'hci0', driver: 'btusb' }, { name: 'hci1', driver: 'hci_uart' }])).toBe('hci0: btusb, hci1: hci_uart');
    expect(bluetoothDrivers([])).toBe('none');
  });

  it('reads the newest release of an update', () => {
    const update = { releases: [{ version: '1.2', summary: 'Fixes' }, { version: '1.1', summary: 'Old' }] };
    expect(newestRelease(update, 'version')).toBe('1.2');
    expect(newestRelease(update, 'summary')).toBe('Fixes');
    expect(newestRelease({ releases: null }, 'version')).toBeUndefined();
  });

  it('finds the saved path in an envelope or a bare reply', () => {
    expect(savedTo({ _availability: { status: 'available' }, data: { saved_to: '/home/a/x.json' } })).toBe('/home/a/x.json');
    expect(savedTo({ saved_to: '/tmp/y.json' })).toBe('/tmp/y.json');
  });
});
