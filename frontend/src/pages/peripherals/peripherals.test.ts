// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  arrangement,
  btActions,
  initialChoices,
  keyboardsAndMice,
  logicalFor,
  modeGroups,
  percentText,
  rfkillBlocked,
  scaleOptions,
  sliderLevel,
} from './peripherals';
import type { Bluetooth, DisplayMode, DisplayMonitor, LogicalMonitor } from '@/lib/queries';

const mode = (id: string, width: number, height: number, refresh: number, extra: Partial<DisplayMode> = {}): DisplayMode => ({
  id,
  width,
  height,
  refresh,
  preferred: false,
  current: false,
  preferred_scale: 1,
  scales: [],
  ...extra,
});
const monitor = (connector: string, extra: Partial<DisplayMonitor> = {}): DisplayMonitor => ({
  connector,
  vendor: 'DEL',
  product: 'P2419H',
  display_name: null,
  builtin: null,
  modes: [],
  current_mode: null,
  ...extra,
});
const logical = (extra: Partial<LogicalMonitor>): LogicalMonitor => ({
  x: 0,
  y: 0,
  scale: 1,
  transform: 0,
  primary: false,
  monitors: null,
  ...extra,
});

describe('arrangement', () => {
  const monitors = [
    monitor('eDP-1', { display_name: 'Built-in display', current_mode: mode('a', 2560, 1600, 60) }),
    monitor('DP-1', { display_name: '', current_mode: mode('b', 1920, 1080, 60) }),
    monitor('HDMI-1', { display_name: 'Side' }),
    monitor('DP-2', { current_mode: mode('c', 1280, 1024, 60) }),
  ];
  const box = (l: Partial<LogicalMonitor>) => {
    const b = arrangement([logical({ monitors: ['DP-1'], ...l })], monitors)!.boxes[0];
    return [b.width, b.height];
  };

  it.each<[string, Partial<LogicalMonitor>, number[]]>([
    ['normal', { transform: 0, scale: 1 }, [1920, 1080]],
    ['90° swaps width and height', { transform: 1, scale: 1 }, [1080, 1920]],
    ['180° does not', { transform: 2, scale: 1 }, [1920, 1080]],
    ['270° swaps', { transform: 3, scale: 1 }, [1080, 1920]],
    ['scale 2 halves both', { transform: 0, scale: 2 }, [960, 540]],
    ['rotated and scaled', { transform: 1, scale: 2 }, [540, 960]],
    ['scale 0 counts as 1', { transform: 0, scale: 0 }, [1920, 1080]],
  ])('%s', (_n, l, want) => expect(box(l)).toEqual(want));

  it.each<[string, Partial<LogicalMonitor>, [number, number, string]]>([
    ['a monitor without a current mode as 1920 × 1080', { monitors: ['HDMI-1'] }, [1920, 1080, 'Side']],
    ['a monitor without a name by its connector', { monitors: ['DP-2'] }, [1280, 1024, 'DP-2']],
    ['a logical monitor that lists none as 1920 × 1080', { monitors: null }, [1920, 1080, '']],
  ])('draws %s', (_n, l, want) => {
    const b = arrangement([logical(l)], monitors)!.boxes[0];
    expect([b.width, b.height, b.name]).toEqual(want);
  });

  it('frames two monitors with a margin of 6% of the larger side', () => {
    const layout = arrangement(
      [
        logical({ x: 0, y: 0, scale: 2, transform: 0, primary: true, monitors: ['eDP-1'] }),
        logical({ x: 1280, y: 0, scale: 1, transform: 1, primary: false, monitors: ['DP-1'] }),
      ],
      monitors,
    )!;
    // 1280 wide at scale 2, then 1080 wide rotated: bounds 2360 × 1920.
    expect(layout.margin).toBeCloseTo(0.06 * 2360);
    expect(layout.view).toEqual({ x: -141.6, y: -141.6, width: 2360 + 283.2, height: 1920 + 283.2 });
    expect(layout.boxes.map((b) => [b.name, b.caption])).toEqual([
      ['Built-in display', 'eDP-1 · 2560×1600 · primary'],
      ['DP-1', 'DP-1 · 1920×1080'],
    ]);
  });

  it('has nothing to draw without logical monitors', () => {
    expect(arrangement([], monitors)).toBeNull();
  });
});

describe('monitor card choices', () => {
  const modes = [
    mode('1920x1080@60', 1920, 1080, 60.0, { preferred: true, scales: [1, 1.25, 2] }),
    mode('1280x720@60', 1280, 720, 59.94),
    mode('1920x1080@144', 1920, 1080, 143.981, { scales: [1] }),
  ];

  it('groups modes by resolution in order of first appearance', () => {
    expect(modeGroups(modes)).toEqual([
      {
        label: '1920×1080',
        options: [
          { value: '1920x1080@60', label: '1920×1080 @ 60.00 Hz (preferred)' },
          { value: '1920x1080@144', label: '1920×1080 @ 143.98 Hz' },
        ],
      },
      { label: '1280×720', options: [{ value: '1280x720@60', label: '1280×720 @ 59.94 Hz' }] },
    ]);
  });

  it.each<[string, string[]]>([
    ['1920x1080@60', ['100%', '125%', '200%']],
    ['1280x720@60', ['100%']],
    ['', ['100%']],
  ])('the scales of mode %j', (id, want) => expect(scaleOptions(modes, id).map((o) => o.label)).toEqual(want));

  it('starts from the current mode and the logical monitor', () => {
    const dp = monitor('DP-1', { current_mode: mode('1920x1080@60', 1920, 1080, 60) });
    const list = [logical({ monitors: null }), logical({ monitors: ['eDP-1'] }), logical({ monitors: ['DP-1'], scale: 1.25, transform: 3 })];
    expect(initialChoices(dp, logicalFor(list, 'DP-1'))).toEqual({ mode: '1920x1080@60', scale: '1.25', transform: '3' });
    expect(initialChoices(monitor('X'), logicalFor(list, 'X'))).toEqual({ mode: '', scale: '1', transform: '0' });
  });
});

describe('btActions', () => {
  it.each<[string, { paired: boolean; trusted: boolean; connected: boolean }, string[]]>([
    ['unpaired', { paired: false, trusted: true, connected: true }, ['pair']],
    ['paired, trusted, connected', { paired: true, trusted: true, connected: true }, ['disconnect', 'remove']],
    ['paired, trusted, apart', { paired: true, trusted: true, connected: false }, ['connect', 'remove']],
    ['paired, untrusted, apart', { paired: true, trusted: false, connected: false }, ['trust', 'connect', 'remove']],
  ])('%s', (_n, device, want) => expect(btActions(device)).toEqual(want));
});

describe('rfkillBlocked', () => {
  it.each<[Bluetooth['rfkill'], boolean]>([
    [[{ soft_blocked: '0', hard_blocked: '1' }], true],
    [[{ soft_blocked: '1', hard_blocked: '0' }], true],
    [[{ soft_blocked: '0', hard_blocked: '0' }, { soft_blocked: '0', hard_blocked: '0' }], false],
    [[{ soft_blocked: null, hard_blocked: null }], false],
    [[], false],
  ])('%j', (r, want) => expect(rfkillBlocked(r)).toBe(want));
});

describe('audio levels', () => {
  it.each<[number | null, string]>([
    [45, '45%'],
    [130, '130%'],
    [null, '—%'],
  ])('volume %j reads %s', (v, want) => expect(percentText(v)).toBe(want));

  it.each<[number | undefined, number | null, number]>([
    [120, 40, 120],
    [undefined, 40, 40],
    [undefined, null, 0],
    [0, 40, 0],
  ])('picked %s, volume %j: slider at %i', (picked, volume, want) => expect(sliderLevel(picked, volume)).toBe(want));
});

it('lists only keyboards, mice and touchpads', () => {
  const list = [{ kind: 'Keyboard' }, { kind: 'Joystick' }, { kind: 'Touchpad' }, { kind: 'Other input' }, { kind: 'Mouse / pointer' }];
  expect(keyboardsAndMice(list).map((d) => d.kind)).toEqual(['Keyboard', 'Touchpad', 'Mouse / pointer']);
});
