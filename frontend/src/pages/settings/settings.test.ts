// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { SettingsPanel } from '@/lib/queries';
import { compareHeading, filterPanels, gsettingsText, hostnameRows, ntpButton, orderPanels, overridesText, snapshotTime, sourceNote, swapRows, textScaleText, weekdayText } from './settings';

const panel = (id: string, name: string | null = id, keywords: string | null = null): SettingsPanel => ({ id, name, comment: null, icon: null, keywords });

describe('settings shortcuts', () => {
  it('orders panels by the table, unknown ids last in reply order', () => {
    const got = orderPanels([panel('zz-custom'), panel('about'), panel('display'), panel('aa-other'), panel('wifi')]);
    expect(got.map((p) => p.id)).toEqual(['display', 'wifi', 'about', 'zz-custom', 'aa-other']);
  });

  it.each([
    ['sleep', ['power']],
    ['SLEEP', ['power']],
    ['', ['power', 'sound']],
    ['nothing-like-it', []],
  ])('search %j finds %j', (q, ids) => {
    const list = [panel('power', 'Power', 'suspend;sleep;battery;'), panel('sound', 'Sound', 'speaker;volume;')];
    expect(filterPanels(list, q).map((p) => p.id)).toEqual(ids);
  });
});

describe('general tab rows', () => {
  it.each<[unknown, string]>([
    ['hostnamectl', 'Reported by hostnamectl.'],
    ['/etc/hostname, /etc/os-release and uname', 'Read from /etc/hostname, /etc/os-release and uname: hostnamectl cannot answer on this system.'],
    [null, 'hostnamectl reported nothing on this system.'],
    [undefined, 'hostnamectl reported nothing on this system.'],
  ])('source %j reads %s', (source, want) => {
    expect(sourceNote('hostnamectl', source)).toBe(want);
  });

  it('missing hostnamectl data leaves every row unreported, Kernel and Hardware included', () => {
    expect(hostnameRows(null).every(([, v]) => v === null)).toBe(true);
    expect(hostnameRows({ KernelName: 'Linux', KernelRelease: '', HardwareModel: 'X1' })).toEqual([
      ['Static hostname', null],
      ['Pretty name', null],
      ['Chassis', null],
      ['Operating system', null],
      ['Kernel', 'Linux'],
      ['Hardware', 'X1'],
      ['Firmware', null],
    ]);
  });

  it.each([
    ['yes', 'Disable network time', false],
    ['no', 'Enable network time', true],
    [undefined, 'Enable network time', true],
  ])('NTP %j offers %s sending enabled %s', (ntp, label, enabled) => {
    expect(ntpButton(ntp)).toEqual({ label, enabled });
  });

  // gsettings' own printing, as a session without GNOME settings gives it.
  it.each<[unknown, string | null]>([
    ["''", null],
    ['', null],
    [null, null],
    ['@a(ss) []', 'None set'],
    ["[('xkb', 'us'), ('xkb', 'de')]", "[('xkb', 'us'), ('xkb', 'de')]"],
    ["'en_GB.UTF-8'", 'en_GB.UTF-8'],
    ['@as []', 'None set'],
  ])('gsettings %j reads %j', (value, text) => {
    expect(gsettingsText(value)).toBe(text);
  });
});

describe('snapshots and systemd files', () => {
  it('reads snapshot ids as local times and leaves other ids as they are', () => {
    expect(snapshotTime('20261215-091500')).toBe(new Date(2026, 11, 15, 9, 15, 0).toLocaleString());
    expect(snapshotTime('current')).toBe('current');
    expect(compareHeading('20261215-091500', 'current', 0)).toBe(`${new Date(2026, 11, 15, 9, 15, 0).toLocaleString()} → current: 0 file changes`);
    expect(compareHeading('current', 'current', 1)).toBe('current → current: 1 file change');
  });

  it.each([
    [{ file: '/etc/systemd/system.conf', override: [] }, 'defaults'],
    [{ file: '/etc/systemd/journald.conf', override: ['SystemMaxUse=200M', 'Compress=no'] }, 'SystemMaxUse=200M  Compress=no'],
    [{ file: 'x', overrides: ['A=1'] }, 'A=1'],
    [{ file: 'x' }, 'defaults'],
  ])('%j reads %j', (file, text) => {
    expect(overridesText(file)).toBe(text);
  });
});

describe('swapRows', () => {
  const header = 'Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n';
  it.each<[string, unknown, unknown]>([
    ['the header alone is no swap, not a row', header, []],
    ['one area, sizes in bytes', `${header}/dev/zram0                              partition\t8388604\t\t1024\t\t100\n`,
      [{ name: '/dev/zram0', type: 'partition', size: 8388604 * 1024, used: 1024 * 1024, priority: '100' }]],
    ['unreadable', '', null],
    ['not a text', null, null],
  ])('%s', (_name, text, want) => expect(swapRows(text)).toEqual(want));
});

describe('regional and accessibility values in words', () => {
  it.each<[unknown, string | null]>([
    ['1', 'Sunday'],
    ['2', 'Monday'],
    [' 7\n', 'Saturday'],
    ['0', null],
    ['', null],
    [null, null],
  ])('first weekday %j', (v, want) => expect(weekdayText(v)).toBe(want));

  it.each<[unknown, boolean, string | null]>([
    [1, true, 'Off (100%)'],
    [1.25, true, 'On (125%)'],
    ['1.5', false, '150%'],
    [null, true, null],
    [0, false, null],
  ])('text scaling %j', (v, asSwitch, want) => expect(textScaleText(v, asSwitch)).toBe(want));
});
