// What the Devices & Peripherals page makes of its replies, apart from drawing.
import { DASH } from '@/lib/format';
import type { Bluetooth, BluetoothDevice, DisplayMode, DisplayMonitor, LogicalMonitor } from '@/lib/queries';

export const ROTATIONS: { value: string; label: string }[] = [
  { value: '0', label: 'Normal' },
  { value: '1', label: '90°' },
  { value: '2', label: '180°' },
  { value: '3', label: '270°' },
];

export function rotationLabel(transform: number): string {
  return ROTATIONS.find((r) => r.value === String(transform))?.label ?? String(transform);
}

export function refreshText(refresh: number): string {
  return `${refresh.toFixed(2)} Hz`;
}

export function resolution(mode: DisplayMode): string {
  return `${mode.width}×${mode.height}`;
}

export interface ModeGroup {
  label: string;
  options: { value: string; label: string }[];
}

/** The modes under one heading per resolution, in the order the resolutions first appear. */
export function modeGroups(modes: readonly DisplayMode[]): ModeGroup[] {
  const groups = new Map<string, ModeGroup>();
  for (const m of modes) {
    const res = resolution(m);
    let g = groups.get(res);
    if (!g) {
      g = { label: res, options: [] };
      groups.set(res, g);
    }
    const preferred = m.preferred ? ' (preferred)' : '';
    g.options.push({ value: m.id, label: `${res} @ ${refreshText(m.refresh)}${preferred}` });
  }
  return [...groups.values()];
}

/** The scales of the chosen mode, or just 1 when it lists none. */
export function scaleOptions(modes: readonly DisplayMode[], modeId: string): { value: string; label: string }[] {
  const scales = modes.find((m) => m.id === modeId)?.scales ?? [];
  return (scales.length > 0 ? scales : [1]).map((s) => ({ value: String(s), label: `${Math.round(s * 100)}%` }));
}

/** The first logical monitor that shows this connector. */
export function logicalFor(logical: readonly LogicalMonitor[], connector: string): LogicalMonitor | undefined {
  return logical.find((l) => l.monitors?.includes(connector));
}

export interface CardChoices {
  mode: string;
  scale: string;
  transform: string;
}

export function initialChoices(monitor: DisplayMonitor, logical: LogicalMonitor | undefined): CardChoices {
  return {
    mode: monitor.current_mode?.id ?? '',
    scale: String(logical?.scale ?? 1),
    transform: String(logical?.transform ?? 0),
  };
}

export interface LayoutBox {
  x: number;
  y: number;
  width: number;
  height: number;
  name: string;
  caption: string;
  primary: boolean;
}

export interface Layout {
  boxes: LayoutBox[];
  /** The picture's frame: the bounds grown by the margin on every side. */
  view: { x: number; y: number; width: number; height: number };
  margin: number;
}

/** The monitor boxes of the arrangement, in layout pixels; null without layout information. */
export function arrangement(logical: readonly LogicalMonitor[], monitors: readonly DisplayMonitor[]): Layout | null {
  if (logical.length === 0) return null;
  const boxes = logical.map((l): LayoutBox => {
    const connectors = l.monitors ?? [];
    const monitor = monitors.find((m) => connectors.includes(m.connector));
    const mode = monitor?.current_mode;
    const w = mode?.width ?? 1920;
    const h = mode?.height ?? 1080;
    const scale = l.scale === 0 ? 1 : l.scale;
    const rotated = l.transform % 2 === 1;
    return {
      x: l.x,
      y: l.y,
      width: (rotated ? h : w) / scale,
      height: (rotated ? w : h) / scale,
      name: monitor?.display_name || monitor?.connector || connectors.join(', '),
      caption: `${connectors.join(', ')} · ${w}×${h}${l.primary ? ' · primary' : ''}`,
      primary: l.primary,
    };
  });
  const minX = Math.min(...boxes.map((b) => b.x));
  const minY = Math.min(...boxes.map((b) => b.y));
  const maxX = Math.max(...boxes.map((b) => b.x + b.width));
  const maxY = Math.max(...boxes.map((b) => b.y + b.height));
  const margin = 0.06 * Math.max(maxX - minX, maxY - minY);
  return {
    boxes,
    margin,
    view: { x: minX - margin, y: minY - margin, width: maxX - minX + 2 * margin, height: maxY - minY + 2 * margin },
  };
}

/** The audio devices of one kind. */
export function devicesOfKind<T extends { kind: string }>(devices: readonly T[], kind: 'output' | 'input'): T[] {
  return devices.filter((d) => d.kind === kind);
}

/** A percentage, or a dash in place of a missing number. */
export function percentText(value: number | null): string {
  return `${value ?? DASH}%`;
}

/** The level a device's slider shows: the one picked, else its volume, else 0. */
export function sliderLevel(picked: number | undefined, volume: number | null): number {
  return picked ?? volume ?? 0;
}

export type BtOp = 'pair' | 'trust' | 'connect' | 'disconnect' | 'remove';

/** The row actions a Bluetooth device offers, in order. */
export function btActions(device: Pick<BluetoothDevice, 'paired' | 'trusted' | 'connected'>): BtOp[] {
  if (!device.paired) return ['pair'];
  const ops: BtOp[] = [];
  if (!device.trusted) ops.push('trust');
  ops.push(device.connected ? 'disconnect' : 'connect');
  ops.push('remove');
  return ops;
}

/** A switch whose state could not be read blocks nothing we know of. */
export function rfkillBlocked(rfkill: Bluetooth['rfkill']): boolean {
  return rfkill.some((r) => r.soft_blocked === '1' || r.hard_blocked === '1');
}

const POINTING = new Set(['Keyboard', 'Mouse / pointer', 'Touchpad']);

export function keyboardsAndMice<T extends { kind: string }>(list: readonly T[]): T[] {
  return list.filter((d) => POINTING.has(d.kind));
}
