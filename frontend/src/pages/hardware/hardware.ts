// What the Hardware page makes of its replies, apart from drawing.
import { replyDataJson } from '@/lib/download';
import { countOf, DASH, formatBytes } from '@/lib/format';
import type { CpuDetails, DisplayMode, Displays, GpuDetails, MemoryModules, UsbDevice } from '@/lib/queries';

/** A number, or a number written as text (dmidecode gives text); else null. */
export function numeric(value: string | number | null | undefined): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

type Lscpu = CpuDetails['lscpu'];

/** The lscpu labels behind the CPU tab's rows. */
export const CPU_FIELDS: [label: string, key: keyof Lscpu][] = [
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
export function cacheSizes(lscpu: Lscpu): string {
  return (['L1d cache', 'L2 cache', 'L3 cache'] as const)
    .map((k) => (lscpu[k] ?? '').trim())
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
export function coreCells(
  sampleFreq: readonly number[] | undefined,
  samplePerCore: readonly (number | null)[] | undefined,
  replyFreq: readonly number[],
): CoreCell[] {
  const freq = sampleFreq !== undefined && sampleFreq.length > 0 ? sampleFreq : replyFreq;
  const loads = samplePerCore ?? [];
  return freq.map((mhz, i) => {
    const load = loads[i] ?? null;
    return {
      cpu: i,
      mhz: String(Math.round(mhz)),
      load: load === null ? DASH : `${Math.round(load)}%`,
    };
  });
}

/** A memory slot's size: "empty" only for a slot the firmware reports as 0. */
export function slotSize(size: string | undefined): string {
  const n = numeric(size);
  if (n === null) return DASH;
  return n === 0 ? 'empty' : formatBytes(n);
}

/** The Memory tab's first line after "Total usable RAM: " and its bold total. */
export function memoryTail(data: Pick<MemoryModules, 'slots_populated' | 'array'>): string {
  let tail = '';
  if (data.slots_populated !== undefined) tail += ` · ${countOf(data.slots_populated, 'module')} installed`;
  const slots = data.array?.num_devices ?? '';
  if (slots !== '') tail += ` of ${countOf(slots, 'slot')}`;
  const max = numeric(data.array?.max_capacity);
  if (max !== null) tail += ` · max ${formatBytes(max)}`;
  return tail;
}

type GpuCard = Pick<GpuDetails['live'][number], 'util' | 'util_supported' | 'vram_used' | 'vram_total'>;

export function gpuUtil(card: GpuCard): string {
  if (!card.util_supported) return 'not exposed';
  return card.util === null ? DASH : `${card.util}%`;
}

export function vramText(card: GpuCard): string {
  if (card.vram_total === null) return 'shared memory';
  return `${formatBytes(card.vram_used)} / ${formatBytes(card.vram_total)}`;
}

/** The tools' lines joined, or what to install to see them. */
export function toolLines(lines: readonly string[], missing: string): string {
  const list = lines.filter((t) => t !== '');
  return list.length > 0 ? list.join(' · ') : missing;
}

export interface DisplayRow {
  connector: string;
  monitor: string;
  mode: string;
  modes: string;
  builtin: boolean | null | undefined;
}

function modeText(mode: DisplayMode): string {
  return `${mode.width}×${mode.height} @ ${mode.refresh.toFixed(2)} Hz`;
}

/** The monitors the display service reports, or the kernel's connectors without it. */
export function displayRows(displays: Pick<Displays, 'monitors' | 'drm'>): DisplayRow[] {
  if (displays.monitors.length > 0) {
    return displays.monitors.map((m) => ({
      connector: m.connector,
      monitor: m.display_name ?? '',
      mode: m.current_mode === null ? '' : modeText(m.current_mode),
      modes: String(m.modes.length),
      builtin: m.builtin,
    }));
  }
  return displays.drm.map((c) => ({
    connector: c.connector,
    monitor: c.edid_manufacturer ?? '',
    mode: c.status ?? '',
    modes: c.modes === null ? DASH : String(c.modes.length),
    builtin: undefined,
  }));
}

/** A sensor's high or critical mark: none when the chip gives 0 or nothing. */
export function limitText(value: number | null): string {
  return value === null || value === 0 ? DASH : `${value}°C`;
}

/** The distinct drivers bound to a USB device's interfaces, or null when none is. */
export function usbDrivers(device: Pick<UsbDevice, 'interfaces'>): string | null {
  const seen = new Set<string>();
  for (const i of device.interfaces) {
    if (i.driver) seen.add(i.driver);
  }
  return seen.size > 0 ? [...seen].join(', ') : null;
}

/** The inventory file's name, dated by the UTC day (near midnight it can differ from the local one). */
export function inventoryFileName(now: Date): string {
  return `hardware-inventory-${now.toISOString().slice(0, 10)}.json`;
}

/** The file's text: the reply's data, or the whole reply when it has none. */
export const inventoryText = replyDataJson;
