// What the Hardware page makes of its replies, apart from drawing.
import { replyDataJson } from '@/lib/download';
import { DASH, formatBytes } from '@/lib/format';
import { listOf, memberOf, textOf } from '@/lib/text';

/** A number, or a number written as text (udev and lscpu give text); else null. */
export function numeric(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** The lscpu labels behind the CPU tab's rows. */
export const CPU_FIELDS: [label: string, key: string][] = [
  ['Model', 'Model name'],
  ['Vendor', 'Vendor ID'],
  ['Architecture', 'Architecture'],
  ['Sockets', 'Socket(s)'],
  ['Cores per socket', 'Core(s) per socket'],
  ['Threads per core', 'Thread(s) per core'],
  ['Logical CPUs', 'CPU(s)'],
  ['Max MHz', 'CPU max MHz'],
  ['Min MHz', 'CPU min MHz'],
];

/** "L1d / L2 / L3": the caches lscpu names, blanks left out. */
export function cacheSizes(lscpu: unknown): string {
  return ['L1d cache', 'L2 cache', 'L3 cache']
    .map((k) => textOf(memberOf(lscpu, k)).trim())
    .filter((t) => t !== '')
    .join(' / ');
}

export interface CoreCell {
  cpu: number;
  mhz: string;
  load: string;
}

/**
 * One cell per logical CPU: the live sample's clocks, else the reply's. A
 * core without a load in the sample has no reading, which is not 0%.
 */
export function coreCells(sampleFreq: unknown, samplePerCore: unknown, replyFreq: unknown): CoreCell[] {
  const freq = Array.isArray(sampleFreq) && sampleFreq.length > 0 ? sampleFreq : listOf(replyFreq);
  const loads = listOf(samplePerCore);
  return freq.map((f, i) => {
    const mhz = numeric(f);
    const load = numeric(loads[i]);
    return {
      cpu: i,
      mhz: mhz === null ? DASH : String(Math.round(mhz)),
      load: load === null ? DASH : `${Math.round(load)}%`,
    };
  });
}

/** A memory slot's size: "empty" only for a slot the firmware reports as 0. */
export function slotSize(size: unknown): string {
  const n = numeric(size);
  if (n === null) return DASH;
  return n === 0 ? 'empty' : formatBytes(n);
}

/** The Memory tab's first line after "Total usable RAM: " and its bold total. */
export function memoryTail(data: unknown): string {
  let tail = '';
  const populated = numeric(memberOf(data, 'slots_populated'));
  if (populated !== null) tail += ` · ${populated} module(s) installed`;
  const array = memberOf(data, 'array');
  const slots = textOf(memberOf(array, 'num_devices'));
  if (slots !== '') tail += ` of ${slots} slots`;
  const max = numeric(memberOf(array, 'max_capacity'));
  if (max !== null) tail += ` · max ${formatBytes(max)}`;
  return tail;
}

export function gpuUtil(card: unknown): string {
  if (memberOf(card, 'util_supported') !== true) return 'not exposed';
  const u = numeric(memberOf(card, 'util'));
  return u === null ? DASH : `${u}%`;
}

export function vramText(card: unknown): string {
  const total = memberOf(card, 'vram_total');
  if (total === null || total === undefined || total === '') return 'shared memory';
  return `${formatBytes(memberOf(card, 'vram_used'))} / ${formatBytes(total)}`;
}

/** The tools' lines joined, or what to install to see them. */
export function toolLines(lines: unknown, missing: string): string {
  const list = listOf(lines).map(textOf).filter((t) => t !== '');
  return list.length > 0 ? list.join(' · ') : missing;
}

export interface DisplayRow {
  connector: string;
  monitor: string;
  mode: string;
  modes: string;
  builtin: unknown;
}

function modeText(mode: unknown): string | null {
  if (mode === null || typeof mode !== 'object') return null;
  const refresh = numeric(memberOf(mode, 'refresh'));
  return `${textOf(memberOf(mode, 'width'))}×${textOf(memberOf(mode, 'height'))} @ ${refresh === null ? DASH : refresh.toFixed(2)} Hz`;
}

/** The monitors the display service reports, or the kernel's connectors without it. */
export function displayRows(displays: unknown): DisplayRow[] {
  const monitors = listOf(memberOf(displays, 'monitors'));
  const rows = monitors.length > 0 ? monitors : listOf(memberOf(displays, 'drm'));
  return rows.map((m) => {
    const modes = memberOf(m, 'modes');
    return {
      connector: textOf(memberOf(m, 'connector')),
      monitor: textOf(memberOf(m, 'display_name')) || textOf(memberOf(m, 'edid_manufacturer')),
      mode: modeText(memberOf(m, 'current_mode')) ?? textOf(memberOf(m, 'status')),
      modes: Array.isArray(modes) ? String(modes.length) : DASH,
      builtin: memberOf(m, 'builtin'),
    };
  });
}

/** A sensor's high or critical mark: none when the chip gives 0 or nothing. */
export function limitText(value: unknown): string {
  const n = numeric(value);
  return n === null || n === 0 ? DASH : `${n}°C`;
}

/** The distinct drivers bound to a USB device's interfaces, or null when none is. */
export function usbDrivers(device: unknown): string | null {
  const seen = new Set<string>();
  for (const i of listOf(memberOf(device, 'interfaces'))) {
    const d = textOf(memberOf(i, 'driver'));
    if (d !== '') seen.add(d);
  }
  return seen.size > 0 ? [...seen].join(', ') : null;
}

/** The inventory file's name, dated by the UTC day (near midnight it can differ from the local one). */
export function inventoryFileName(now: Date): string {
  return `hardware-inventory-${now.toISOString().slice(0, 10)}.json`;
}

/** The file's text: the reply's data, or the whole reply when it has none. */
export const inventoryText = replyDataJson;
