import { describe, expect, it } from 'vitest';
import type { DiskUsageRow, SystemSummary } from '@/lib/queries';
import type { MetricsSample } from '@/lib/types';
import {
  biosText,
  sessionText,
  changeWidget,
  cpuSubLine,
  defaultWidgets,
  greeting,
  healthPill,
  intervalChoices,
  machineLine,
  MONITOR_CHOICES,
  moveWidget,
  shareText,
  storageBars,
  systemDiskTile,
  widgetTitle,
  workingWidgets,
  type Widget,
} from './dashboard';

describe('widget list', () => {
  it('builds all fourteen in table order when none are stored, eleven on Windows', () => {
    const all = workingWidgets({ widgets: [] }, false);
    expect(all).toHaveLength(14);
    expect(all.map((w) => w.order)).toEqual([...Array(14).keys()]);
    expect(all.every((w) => w.visible && w.size === 'normal')).toBe(true);
    expect(all[0].id).toBe('cpu');
    expect(all[13].id).toBe('storage');
    const win = workingWidgets(undefined, true).map((w) => w.id);
    expect(win).toHaveLength(11);
    expect(win).not.toContain('updates');
    expect(win).not.toContain('security');
    expect(win).not.toContain('backup');
  });

  it('sorts stored widgets by order and reads odd entries safely', () => {
    const got = workingWidgets(
      {
        widgets: [
          { id: 'memory', visible: true, order: 2, size: 'wide' },
          { id: 'mystery', order: 0 },
          { id: 'cpu', visible: false, order: 1, size: 'huge' },
        ],
      },
      false,
    );
    expect(got.map((w) => [w.id, w.visible, w.size])).toEqual([
      ['mystery', true, 'normal'],
      ['cpu', false, 'normal'],
      ['memory', true, 'wide'],
    ]);
    expect(widgetTitle('mystery')).toBe('mystery');
    expect(widgetTitle('alerts')).toBe('Alerts & recommendations');
  });

  const three: Widget[] = defaultWidgets(false).slice(0, 3);

  it.each<[string, number, -1 | 1, string[] | null]>([
    ['down from the first', 0, 1, ['memory', 'cpu', 'disk']],
    ['up from the last', 2, -1, ['cpu', 'disk', 'memory']],
    ['up from the first changes nothing', 0, -1, null],
    ['down from the last changes nothing', 2, 1, null],
  ])('move: %s', (_label, index, d, want) => {
    const got = moveWidget(three, index, d);
    expect(got?.map((w) => w.id) ?? null).toEqual(want);
    if (got) expect(got.map((w) => w.order)).toEqual([0, 1, 2]);
  });

  it('hides or resizes one entry and keeps every order', () => {
    const stored = three.map((w, i) => ({ ...w, order: i * 10 }));
    const hidden = changeWidget(stored, 1, { visible: false });
    expect(hidden.map((w) => [w.visible, w.order])).toEqual([
      [true, 0],
      [false, 10],
      [true, 20],
    ]);
    expect(changeWidget(stored, 2, { size: 'wide' })[2]).toEqual({ ...stored[2], size: 'wide' });
  });
});

describe('greeting block', () => {
  it.each<[number, string | undefined, string]>([
    [0, 'ana', 'Good night, ana'],
    [4, '', 'Good night'],
    [5, undefined, 'Good morning'],
    [12, 'ana', 'Good afternoon, ana'],
    [17, 'ana', 'Good evening, ana'],
    [23, undefined, 'Good evening'],
  ])('hour %i', (hour, user, want) => {
    expect(greeting(hour, user)).toBe(want);
  });

  it('names the machine, else its CPU', () => {
    expect(machineLine({ vendor: 'LENOVO', product: '', cpu_model: 'X' })).toBe('LENOVO');
    expect(machineLine({ vendor: null, product: null, cpu_model: 'AMD Ryzen' })).toBe('AMD Ryzen');
  });

  const firmware: [Parameters<typeof biosText>[0], string][] = [
    [{ bios_vendor: 'AMI', bios_version: '1.2', bios_date: null, firmware: 'UEFI' }, 'AMI 1.2 · UEFI'],
    [{ bios_vendor: 'SeaBIOS', bios_version: '1.16', bios_date: '04/01/2014', firmware: 'BIOS (legacy)' }, 'SeaBIOS 1.16 (04/01/2014) · BIOS (legacy)'],
    [{ bios_vendor: null, bios_version: null, bios_date: '', firmware: 'BIOS (legacy)' }, 'BIOS (legacy)'],
  ];
  it.each(firmware)('firmware %j reads %j', (o, want) => expect(biosText(o)).toBe(want));

  const sessions: [Parameters<typeof sessionText>[0], string][] = [
    [{ user: 'ann', desktop: 'ubuntu:GNOME', session_type: 'wayland' }, 'ann · ubuntu:GNOME wayland'],
    [{ user: 'root', desktop: null, session_type: null }, 'root'],
    [{ user: 'root', desktop: null, session_type: 'tty' }, 'root · tty'],
  ];
  it.each(sessions)('session %j reads %j', (o, want) => expect(sessionText(o)).toBe(want));
});

describe('healthPill', () => {
  const rec = (severity: string) => ({ module: 'storage', severity, text: 't' });
  const summary = (severities: string[]) => ({ recommendations: severities.map(rec) }) as unknown as SystemSummary;
  it.each<[string, SystemSummary | undefined, string | undefined, boolean, string, string]>([
    ['before the summary', undefined, undefined, false, 'Checking…', 'muted'],
    ['no warnings', summary([]), 'available', false, 'All systems healthy', 'success'],
    ['info alone is healthy', summary(['info', 'info']), 'available', false, 'All systems healthy', 'success'],
    ['one warning', summary(['warning', 'info']), 'available', false, '1 item need attention', 'warning'],
    ['three warnings', summary(['warning', 'warning', 'warning']), 'available', false, '3 items need attention', 'warning'],
    // Without a service manager nothing may be called healthy.
    ['partial without warnings', summary(['info']), 'partial', false, 'Partially checked', 'neutral'],
    ['partial with a warning is still only partly checked', summary(['warning']), 'partial', false, 'Partially checked', 'neutral'],
    ['a failed summary', undefined, undefined, true, 'Health unknown', 'neutral'],
  ])('%s', (_label, s, status, failed, text, tone) => {
    expect(healthPill(s, status, failed)).toEqual({ text, tone });
  });
});

describe('tiles', () => {
  it('the CPU sub-line, and its waiting text', () => {
    const m = { freq_mhz: [1000, 2001], load: [0.5, 1, 2], cpu_temp: 54.6 } as MetricsSample;
    expect(cpuSubLine(m)).toBe('1501 MHz · load 0.50 · 55°C');
    expect(cpuSubLine({ freq_mhz: [], load: [] } as unknown as MetricsSample)).toBe('0 MHz · load —');
    expect(cpuSubLine(null)).toBe('Waiting for live data…');
  });

  it.each<[number | null | undefined, number | null | undefined, string]>([
    [512, 1024, '50%'],
    [1, 0, '—'],
    [null, 1024, '—'],
    [512, undefined, '—'],
  ])('share %j of %j', (part, whole, want) => {
    expect(shareText(part, whole)).toBe(want);
  });

  const root: DiskUsageRow = { device: '/dev/vda', mount: '/', fstype: 'ext4', total: 2 * 1024 ** 3, available: 1024 ** 3, used: 1024 ** 3, used_pct: 50, removable: false, kind: 'disk' };
  it.each<[string, DiskUsageRow[] | undefined, boolean, string | undefined, string, string]>([
    ['the "/" row', [root], false, undefined, '50%', '1.0 GB free of 2.0 GB'],
    ['waiting for the first answer', undefined, true, undefined, '—', 'Loading…'],
    ['settled without "/"', [{ ...root, mount: '/home' }], false, undefined, '—', ''],
    ['settled with an error', undefined, false, 'df exited with code 1', '—', 'df exited with code 1'],
  ])('system disk: %s', (_label, rows, pending, problem, value, sub) => {
    expect(systemDiskTile(rows, pending, problem)).toMatchObject({ value, sub });
  });

  it('lists filesystems above 1e9 bytes only', () => {
    const rows = [1e9, 1e9 + 1, 5e8].map((total, i) => ({ ...root, mount: `/m${i}`, total }));
    expect(storageBars(rows).map((r) => r.mount)).toEqual(['/m1']);
  });
});

describe('interval choices', () => {
  it('offers the list, with a stored value outside it added in order', () => {
    expect(intervalChoices(MONITOR_CHOICES, 2)).toEqual([1, 2, 5, 10, 30, 60]);
    expect(intervalChoices(MONITOR_CHOICES, 3)).toEqual([1, 2, 3, 5, 10, 30, 60]);
    expect(intervalChoices(MONITOR_CHOICES, 120)).toEqual([1, 2, 5, 10, 30, 60, 120]);
  });
});
