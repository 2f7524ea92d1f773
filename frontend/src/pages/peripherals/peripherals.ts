// What the Devices & Peripherals page makes of its replies, apart from drawing.
import { DASH } from '@/lib/format';
import { finiteOrNull, listOf, memberOf, textOf } from '@/lib/text';

export const ROTATIONS: { value: string; label: string }[] = [
  { value: '0', label: 'Normal' },
  { value: '1', label: '90°' },
  { value: '2', label: '180°' },
  { value: '3', label: '270°' },
];

export function rotationLabel(transform: unknown): string {
  return ROTATIONS.find((r) => r.value === textOf(transform))?.label ?? textOf(transform);
}

export function refreshText(refresh: unknown): string {
  const n = finiteOrNull(refresh);
  return n === null ? DASH : `${n.toFixed(2)} Hz`;
}

export function resolution(mode: unknown): string {
  return `${textOf(memberOf(mode, 'width'))}×${textOf(memberOf(mode, 'height'))}`;
}

export interface ModeGroup {
  label: string;
  options: { value: string; label: string }[];
}

/** The modes under one heading per resolution, in the order the resolutions first appear. */
export function modeGroups(modes: unknown): ModeGroup[] {
  const groups = new Map<string, ModeGroup>();
  for (const m of listOf(modes)) {
    const res = resolution(m);
    let g = groups.get(res);
    if (!g) {
      g = { label: res, options: [] };
      groups.set(res, g);
    }
    const preferred = memberOf(m, 'preferred') === true ? ' (preferred)' : '';
    g.options.push({ value: textOf(memberOf(m, 'id')), label: `${res} @ ${refreshText(memberOf(m, 'refresh'))}${preferred}` });
  }
  return [...groups.values()];
}

/** The scales of the chosen mode, or just 1 when it lists none. */
export function scaleOptions(modes: unknown, modeId: string): { value: string; label: string }[] {
  const mode = listOf(modes).find((m) => textOf(memberOf(m, 'id')) === modeId);
  const scales = listOf(memberOf(mode, 'scales'))
    .map(finiteOrNull)
    .filter((s): s is number => s !== null);
  return (scales.length > 0 ? scales : [1]).map((s) => ({ value: String(s), label: `${Math.round(s * 100)}%` }));
}

/** The first logical monitor that shows this connector. */
export function logicalFor(logical: unknown, connector: unknown): unknown {
  return listOf(logical).find((l) => listOf(memberOf(l, 'monitors')).some((c) => textOf(c) === textOf(connector)));
}

export interface CardChoices {
  mode: string;
  scale: string;
  transform: string;
}

export function initialChoices(monitor: unknown, logical: unknown): CardChoices {
  const scale = finiteOrNull(memberOf(logical, 'scale'));
  const transform = memberOf(logical, 'transform');
  return {
    mode: textOf(memberOf(memberOf(monitor, 'current_mode'), 'id')),
    scale: String(scale ?? 1),
    transform: transform === undefined || transform === null ? '0' : textOf(transform),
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
export function arrangement(logical: unknown, monitors: unknown): Layout | null {
  const list = listOf(logical);
  if (list.length === 0) return null;
  const boxes = list.map((l): LayoutBox => {
    const connectors = listOf(memberOf(l, 'monitors')).map(textOf);
    const monitor = listOf(monitors).find((m) => connectors.includes(textOf(memberOf(m, 'connector'))));
    const mode = memberOf(monitor, 'current_mode');
    const w = finiteOrNull(memberOf(mode, 'width')) ?? 1920;
    const h = finiteOrNull(memberOf(mode, 'height')) ?? 1080;
    const given = finiteOrNull(memberOf(l, 'scale'));
    const scale = given === null || given === 0 ? 1 : given;
    const transform = finiteOrNull(memberOf(l, 'transform')) ?? 0;
    const rotated = transform % 2 === 1;
    const primary = memberOf(l, 'primary') === true;
    return {
      x: finiteOrNull(memberOf(l, 'x')) ?? 0,
      y: finiteOrNull(memberOf(l, 'y')) ?? 0,
      width: (rotated ? h : w) / scale,
      height: (rotated ? w : h) / scale,
      name: textOf(memberOf(monitor, 'display_name')) || textOf(memberOf(monitor, 'connector')) || connectors.join(', '),
      caption: `${connectors.join(', ')} · ${w}×${h}${primary ? ' · primary' : ''}`,
      primary,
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
export function percentText(value: unknown): string {
  const n = finiteOrNull(value);
  return `${n === null ? DASH : n}%`;
}

/** The level a device's slider shows: the one picked, else its volume, else 0. */
export function sliderLevel(picked: number | undefined, volume: unknown): number {
  return picked ?? finiteOrNull(volume) ?? 0;
}

export type BtOp = 'pair' | 'trust' | 'connect' | 'disconnect' | 'remove';

/** The row actions a Bluetooth device offers, in order. */
export function btActions(device: unknown): BtOp[] {
  const paired = memberOf(device, 'paired') === true;
  if (!paired) return ['pair'];
  const ops: BtOp[] = [];
  if (memberOf(device, 'trusted') !== true) ops.push('trust');
  ops.push(memberOf(device, 'connected') === true ? 'disconnect' : 'connect');
  ops.push('remove');
  return ops;
}

export function rfkillBlocked(rfkill: unknown): boolean {
  return listOf(rfkill).some((r) => memberOf(r, 'soft_blocked') === '1' || memberOf(r, 'hard_blocked') === '1');
}

const POINTING = new Set(['Keyboard', 'Mouse / pointer', 'Touchpad']);

export function keyboardsAndMice<T extends { kind: string }>(list: readonly T[]): T[] {
  return list.filter((d) => POINTING.has(d.kind));
}
