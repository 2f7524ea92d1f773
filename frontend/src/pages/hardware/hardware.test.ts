import { describe, expect, it } from 'vitest';
import {
  cacheSizes,
  coreCells,
  displayRows,
  gpuUtil,
  inventoryFileName,
  inventoryText,
  limitText,
  memoryTail,
  slotSize,
  toolLines,
  usbDrivers,
  vramText,
} from './hardware';
import type { CpuDetails, DisplayMode, DrmConnector, MemoryModules, UsbDevice } from '@/lib/queries';

describe('coreCells', () => {
  it.each<[string, number[] | undefined, (number | null)[] | undefined, number[], { mhz: string; load: string }[]]>([
    ['the live sample', [3400.4, 800], [12.6, 0], [1000, 1000], [{ mhz: '3400', load: '13%' }, { mhz: '800', load: '0%' }]],
    ['no sample: the reply clocks, no load', undefined, undefined, [2100, 2200], [{ mhz: '2100', load: '—' }, { mhz: '2200', load: '—' }]],
    ['an empty sample list falls back too', [], [50], [1800], [{ mhz: '1800', load: '50%' }]],
    ['a core missing from the load list', [1000, 1000], [20], [], [{ mhz: '1000', load: '20%' }, { mhz: '1000', load: '—' }]],
    ['a null load is no reading', [1000], [null], [], [{ mhz: '1000', load: '—' }]],
    ['nothing at all', undefined, undefined, [], []],
  ])('%s', (_name, freq, perCore, reply, want) => {
    expect(coreCells(freq, perCore, reply).map(({ mhz, load }) => ({ mhz, load }))).toEqual(want);
  });
});

describe('slotSize', () => {
  it.each<[string | undefined, string]>([
    ['17179869184', '16.0 GB'],
    ['0', 'empty'],
    [undefined, '—'],
    ['', '—'],
    ['Unknown', '—'],
  ])('%j reads %s', (size, want) => expect(slotSize(size)).toBe(want));
});

describe('memoryTail', () => {
  it.each<[Pick<MemoryModules, 'slots_populated' | 'array'>, string]>([
    [{ slots_populated: 2, array: { num_devices: '4', max_capacity: '68719476736' } }, ' · 2 modules installed of 4 slots · max 64.0 GB'],
    [{ slots_populated: 1, array: { num_devices: '1' } }, ' · 1 module installed of 1 slot'],
    [{ slots_populated: 0, array: { num_devices: '', max_capacity: 'Unknown' } }, ' · 0 modules installed'],
    [{}, ''],
  ])('%j', (data, want) => expect(memoryTail(data)).toBe(want));
});

describe('cacheSizes', () => {
  it.each<[CpuDetails['lscpu'], string]>([
    [{ 'L1d cache': '192 KiB (4 instances)', 'L2 cache': '5 MiB', 'L3 cache': '8 MiB' }, '192 KiB (4 instances) / 5 MiB / 8 MiB'],
    [{ 'L1d cache': '32 KiB', 'L3 cache': '' }, '32 KiB'],
    [{}, ''],
  ])('%j', (lscpu, want) => expect(cacheSizes(lscpu)).toBe(want));
});

describe('GPU cells', () => {
  type Card = Parameters<typeof gpuUtil>[0];
  it.each<[Card, string, string]>([
    [{ util: 37, util_supported: true, vram_used: 1073741824, vram_total: 4294967296 }, '37%', '1.0 GB / 4.0 GB'],
    [{ util: 0, util_supported: false, vram_used: null, vram_total: null }, 'not exposed', 'shared memory'],
    [{ util: null, util_supported: true, vram_used: null, vram_total: 4294967296 }, '—', '— / 4.0 GB'],
  ])('%j', (card, util, vram) => {
    expect(gpuUtil(card)).toBe(util);
    expect(vramText(card)).toBe(vram);
  });

  it('names the package when a tool gave no lines', () => {
    expect(toolLines([], 'glxinfo not installed (mesa-utils)')).toBe('glxinfo not installed (mesa-utils)');
    expect(toolLines(['', ''], 'x')).toBe('x');
    expect(toolLines(['renderer: llvmpipe', 'version: 4.5'], 'x')).toBe('renderer: llvmpipe · version: 4.5');
  });
});

describe('displayRows', () => {
  const mode = (width: number, height: number, refresh: number): DisplayMode => ({
    id: `${width}x${height}@${refresh}`,
    width,
    height,
    refresh,
    preferred: false,
    current: true,
    preferred_scale: 1,
    scales: [1],
  });
  const connector = (name: string, extra: Partial<DrmConnector>): DrmConnector => ({
    connector: name,
    status: null,
    enabled: null,
    dpms: null,
    modes: null,
    edid_manufacturer: null,
    physical_size_cm: null,
    ...extra,
  });

  it('lists the monitors with their current mode', () => {
    const rows = displayRows({
      monitors: [
        {
          connector: 'eDP-1',
          vendor: 'BOE',
          product: '0x095f',
          display_name: 'Built-in display',
          builtin: true,
          current_mode: mode(2560, 1600, 59.999),
          modes: [mode(2560, 1600, 59.999), mode(1920, 1200, 60)],
        },
        { connector: 'DP-1', vendor: 'DEL', product: 'P2419H', display_name: null, builtin: null, current_mode: null, modes: [] },
      ],
      drm: [connector('card0-HDMI-A-1', { status: 'disconnected' })],
    });
    expect(rows).toEqual([
      { connector: 'eDP-1', monitor: 'Built-in display', mode: '2560×1600 @ 60.00 Hz', modes: '2', builtin: true },
      { connector: 'DP-1', monitor: '', mode: '', modes: '0', builtin: null },
    ]);
  });

  it('falls back to the kernel connectors, each showing its status', () => {
    const rows = displayRows({
      monitors: [],
      drm: [
        connector('card0-HDMI-A-1', { status: 'connected', edid_manufacturer: 'DEL', modes: ['1920x1080', '1280x720'] }),
        connector('card0-DP-1', {}),
      ],
    });
    expect(rows).toEqual([
      { connector: 'card0-HDMI-A-1', monitor: 'DEL', mode: 'connected', modes: '2', builtin: undefined },
      { connector: 'card0-DP-1', monitor: '', mode: '', modes: '—', builtin: undefined },
    ]);
  });
});

describe('limitText', () => {
  it.each<[number | null, string]>([
    [100, '100°C'],
    [0, '—'],
    [null, '—'],
  ])('%j reads %s', (v, want) => expect(limitText(v)).toBe(want));
});

describe('usbDrivers', () => {
  it.each<[UsbDevice['interfaces'], string | null]>([
    [[{ class: null, driver: 'usbhid' }, { class: null, driver: 'usbhid' }], 'usbhid'],
    [[{ class: null, driver: 'btusb' }, { class: null, driver: null }, { class: null, driver: 'btusb' }, { class: null, driver: 'uvcvideo' }], 'btusb, uvcvideo'],
    [[{ class: null, driver: null }, { class: null, driver: '' }], null],
    [[], null],
  ])('%j', (interfaces, want) => expect(usbDrivers({ interfaces })).toBe(want));
});

describe('the inventory file', () => {
  it.each<[string, string]>([
    ['2026-03-01T10:00:00Z', 'hardware-inventory-2026-03-01.json'],
    // 23:30 in New York on 28 February is already 1 March in UTC.
    ['2026-02-28T23:30:00-05:00', 'hardware-inventory-2026-03-01.json'],
    ['2026-03-01T00:30:00+02:00', 'hardware-inventory-2026-02-28.json'],
  ])('%s is named %s', (at, want) => expect(inventoryFileName(new Date(at))).toBe(want));

  it('holds the data of the reply, indented by two blanks', () => {
    expect(inventoryText({ _availability: { status: 'available' }, data: { cpu: { a: 1 } } })).toBe('{\n  "cpu": {\n    "a": 1\n  }\n}');
    expect(inventoryText({ cpu: null })).toBe('{\n  "cpu": null\n}');
  });
});
