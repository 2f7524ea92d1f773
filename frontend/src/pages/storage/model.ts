// What the Storage page derives from its replies: partition rows and the
// buttons each may offer, the usage-trend series, the duplicate rows and the
// share texts. Pure, so the tables below test them without a window.
import { formatBytes } from '@/lib/format';
import type { DiskUsageRow, StorageErrors, UsageSampleMount, UsageTrend } from '@/lib/queries';
import { listOf, memberOf, textOf } from '@/lib/text';

export const SYSTEM_MOUNTS: ReadonlySet<string> = new Set(['/', '/boot', '/boot/efi', '/home', '[SWAP]']);

type Obj = Record<string, unknown>;

/** The non-empty mount points of a device (lsblk lists [null] for none). */
export function mountsOf(device: unknown): string[] {
  return listOf(memberOf(device, 'mountpoints')).filter((m): m is string => typeof m === 'string' && m !== '');
}

export function isSystemDevice(device: unknown): boolean {
  return mountsOf(device).some((m) => SYSTEM_MOUNTS.has(m));
}

export interface PartitionRow {
  row: Obj;
  depth: number;
}

/** The disk's tree below it, depth first; the disk itself is depth 0 and not listed. */
export function partitionRows(disk: unknown): PartitionRow[] {
  const out: PartitionRow[] = [];
  const walk = (node: unknown, depth: number) => {
    for (const child of listOf(memberOf(node, 'children'))) {
      if (child === null || typeof child !== 'object') continue;
      out.push({ row: child as Obj, depth });
      walk(child, depth + 1);
    }
  };
  walk(disk, 1);
  return out;
}

/** A disk holding a system mount anywhere (itself included) is never offered for erasing or partitioning. */
export function isSystemDisk(disk: unknown): boolean {
  return isSystemDevice(disk) || partitionRows(disk).some((p) => isSystemDevice(p.row));
}

/**
 * A block device that is no drive: compressed memory (zram), a RAM disk or
 * an empty device (0 B). Erasing, SMART and partitioning do not apply to it.
 */
export function isMemoryDisk(disk: unknown): boolean {
  const name = textOf(memberOf(disk, 'name'));
  const size = Number(memberOf(disk, 'size'));
  return /^(zram|ram)\d/.test(name) || (memberOf(disk, 'size') !== null && Number.isFinite(size) && size === 0);
}

export type RowAction = 'unmount' | 'mount' | 'lock' | 'check' | 'repair' | 'format' | 'delete';

const NOT_MOUNTABLE = new Set(['crypto_LUKS', 'swap']);

/** The buttons of one partition row, in the order they are drawn. */
export function rowActions(row: unknown): RowAction[] {
  const fstype = textOf(memberOf(row, 'fstype'));
  const type = textOf(memberOf(row, 'type'));
  const mounted = mountsOf(row).length > 0;
  const partn = memberOf(row, 'partn');
  const mountable = fstype !== '' && !NOT_MOUNTABLE.has(fstype);
  const out: RowAction[] = [];
  if (mountable && mounted && !isSystemDevice(row)) out.push('unmount');
  if (mountable && !mounted) out.push('mount');
  if (type === 'crypt' && !mounted) out.push('lock');
  if (type === 'part' && fstype !== '' && !mounted) out.push('check', 'repair');
  if (type === 'part' && !mounted) out.push('format');
  if (type === 'part' && partn !== null && partn !== undefined && partn !== '' && !mounted) out.push('delete');
  return out;
}

/** TRIM from lsblk's discard maximum: a number above 0, or a size text other than "0B"; unknown when absent. */
export function trimSupport(discMax: unknown): boolean | null {
  if (discMax === null || discMax === undefined || discMax === '') return null;
  if (typeof discMax === 'number') return discMax > 0;
  const text = textOf(discMax).trim();
  const n = Number(text);
  if (text !== '' && Number.isFinite(n)) return n > 0;
  return text !== '0B';
}

/** The trend's projection: 0 is a disk that is full already; only a missing value means no growth. */
/** A disk's heading: its path, then its model (or kernel name) where one is reported. */
export function diskTitle(disk: { path: string; model?: string | null; name?: string | null }): string {
  const what = disk.model || disk.name;
  return what && what !== disk.path ? `${disk.path} — ${what}` : disk.path;
}

/** The kernel's scheduler list ("none [mq-deadline] kyber") as the one in use, the others it offers after it. */
export function schedulerText(value: unknown): string | null {
  const text = textOf(value).trim();
  if (text === '') return null;
  const names = text.split(/\s+/);
  const active = names.find((n) => /^\[.+\]$/.test(n));
  if (!active) return text;
  const others = names.filter((n) => n !== active);
  return others.length > 0 ? `${active.slice(1, -1)} (also offered: ${others.join(', ')})` : active.slice(1, -1);
}

// The few vendors sysfs names only by their PCI number (virtio and NVMe disks); others keep the number.
const PCI_VENDORS: Record<string, string> = {
  '0x1af4': 'Red Hat (virtio)',
  '0x1b36': 'Red Hat (QEMU)',
  '0x15ad': 'VMware',
  '0x80ee': 'Oracle VirtualBox',
  '0x8086': 'Intel',
  '0x1022': 'AMD',
  '0x144d': 'Samsung',
  '0x1e0f': 'KIOXIA',
  '0x15b7': 'SanDisk',
  '0x1c5c': 'SK hynix',
  '0x1987': 'Phison',
  '0x126f': 'Silicon Motion',
  '0x1344': 'Micron',
};

/** A disk vendor: a name as reported, a PCI vendor number as its maker's name ("PCI vendor 0x1234" when not known). */
export function vendorText(value: unknown): string | null {
  const text = textOf(value).trim();
  if (text === '') return null;
  if (!/^0x[0-9a-f]{4}$/i.test(text)) return text;
  return PCI_VENDORS[text.toLowerCase()] ?? `PCI vendor ${text.toLowerCase()}`;
}

export function daysUntilFullText(value: unknown): string {
  if (value === null || value === undefined || value === '') return 'not growing';
  const n = Number(value);
  if (!Number.isFinite(n)) return 'not growing';
  if (n <= 0) return 'full now';
  return `${Math.round(n)} days`;
}

/** Less than a day between the oldest and newest sample says nothing about growth per day. */
export function trendTooShort(row: Pick<UsageTrend, 'days_observed'>): boolean {
  return row.days_observed < 1;
}

/** The blocks kept for root that are neither used nor available, named when over 1 % of the filesystem. */
export function reservedText(row: Pick<DiskUsageRow, 'total' | 'reserved'>): string {
  const { reserved, total } = row;
  // Older replies carry no reserved member: nothing is named then.
  if (reserved === undefined || !(total > 0)) return '';
  if (!(reserved / total > 0.01)) return '';
  return `${formatBytes(reserved)} reserved for the system`;
}

export const MAX_TREND_SERIES = 6;

/** The mounts charted (first seen first, at most six) and one point per sample with each mount's used bytes. */
export function usageSeries(points: readonly { ts: number; mounts: readonly Pick<UsageSampleMount, 'mount' | 'used'>[] }[]): {
  mounts: string[];
  rows: Obj[];
} {
  const mounts: string[] = [];
  // A sample whose mount point was not read (null) is no series.
  for (const p of points)
    for (const { mount } of p.mounts) {
      if (mount !== null && !mounts.includes(mount) && mounts.length < MAX_TREND_SERIES) mounts.push(mount);
    }
  const rows = points.map((p) => {
    const row: Obj = { ts: p.ts };
    for (const m of p.mounts) {
      if (m.mount !== null && mounts.includes(m.mount)) row[m.mount] = m.used;
    }
    return row;
  });
  return { mounts, rows };
}

/** No kernel messages and no ext4 device with a count other than "0". */
export function storageErrorsEmpty(data: {
  kernel_messages: readonly unknown[];
  ext4: readonly Pick<StorageErrors['ext4'][number], 'ext4_errors_count'>[];
}): boolean {
  return data.kernel_messages.length === 0 && data.ext4.every((e) => e.ext4_errors_count === '0');
}

export interface DuplicateRow extends Obj {
  path: string;
  group: number;
  copy: string;
  hash: string;
}

/** One row per file; each group lists its oldest file first, the one to keep. */
export function duplicateRows(groups: unknown): DuplicateRow[] {
  return listOf(groups).flatMap((g, i) => {
    const hash = textOf(memberOf(g, 'sha256')).slice(0, 12);
    return listOf(memberOf(g, 'files')).map(
      (f, a): DuplicateRow => ({
        ...(f as Obj),
        path: textOf(memberOf(f, 'path')),
        group: i + 1,
        copy: a === 0 ? 'oldest (keep)' : `copy ${a}`,
        hash,
      }),
    );
  });
}

export function emptyRows(data: unknown): Obj[] {
  return [
    ...listOf(memberOf(data, 'empty_dirs')).map((d) => ({ ...(d as Obj), kind: 'Empty folder' })),
    ...listOf(memberOf(data, 'empty_files')).map((f) => ({ ...(f as Obj), kind: 'Empty file' })),
  ];
}

/** A row's share of the analysed total; a total of 0 counts as 1, so every share reads 0.0%. */
export function shareOf(size: unknown, total: unknown): number {
  const t = Number(total);
  const s = Number(size);
  return ((Number.isFinite(s) ? s : 0) / (Number.isFinite(t) && t !== 0 ? t : 1)) * 100;
}

/** A snapshot change: growth with "+" in amber, anything else as it is in green. */
export function changeLook(change: unknown): { text: string; tone: string } {
  const n = Number(change);
  if (Number.isFinite(n) && n > 0) return { text: `+${formatBytes(n)}`, tone: 'text-warning' };
  return { text: formatBytes(change), tone: 'text-success' };
}

export const TREEMAP_TOP = 60;
export const TREEMAP_INNER = 20;

export interface TreeTile {
  name: string;
  value: number;
  children?: TreeTile[];
}

/** An entry of the size breakdown; only folders listed with their own entries have children. */
export interface SizedEntry {
  name: string;
  size: number;
  children?: readonly SizedEntry[];
}

/** The first `most` entries of `list` with a size above 0, as tiles (without their children). */
function sizedTiles(all: readonly SizedEntry[], most: number): { tiles: TreeTile[]; from: SizedEntry[] } {
  const tiles: TreeTile[] = [];
  const from: SizedEntry[] = [];
  // A loop that stops at `most`: a folder of thousands of entries is not filtered whole.
  for (let i = 0; i < all.length && tiles.length < most; i++) {
    const c = all[i];
    if (!(c.size > 0)) continue;
    tiles.push({ name: c.name, value: c.size });
    from.push(c);
  }
  return { tiles, from };
}

/** The treemap's tiles: the first 60 children with a size, each with its first 20 sized children. */
export function treemapTiles(children: readonly SizedEntry[]): TreeTile[] {
  const { tiles, from } = sizedTiles(children, TREEMAP_TOP);
  for (let i = 0; i < tiles.length; i++) {
    const inner = sizedTiles(from[i].children ?? [], TREEMAP_INNER).tiles;
    if (inner.length > 0) tiles[i].children = inner;
  }
  return tiles;
}

/** Benchmark result lines as the result view lists them. */
export function benchmarkLines(b: unknown): [string, string][] {
  const v = (k: string) => {
    const x = memberOf(b, k);
    return x === null || x === undefined ? '—' : textOf(x);
  };
  return [
    ['Sequential write', `${v('seq_write_mbps')} MB/s`],
    ['Sequential read', `${v('seq_read_mbps')} MB/s`],
    ['Random 4K read', `${v('rand_read_iops')} IOPS (${v('rand_read_mbps')} MB/s)`],
    ['Random 4K write', `${v('rand_write_iops')} IOPS (${v('rand_write_mbps')} MB/s)`],
    ['Filesystem', v('fstype')],
    ['Method', v('method')],
  ];
}
