// Pure helpers of the Dashboard: the widget list, the texts of the greeting,
// the health pill and the tiles.
import { DASH, formatBytes, formatPercent } from '@/lib/format';
import type { DiskUsageRow, SystemOverview, SystemSummary } from '@/lib/queries';
import { finiteOrNull, listOf, memberOf, textOf } from '@/lib/text';
import type { MetricsSample } from '@/lib/types';

export const WIDGETS: readonly [id: string, title: string][] = [
  ['cpu', 'CPU'],
  ['memory', 'Memory'],
  ['disk', 'Disk activity'],
  ['network', 'Network'],
  ['gpu', 'GPU'],
  ['temps', 'Temperatures'],
  ['battery', 'Battery'],
  ['system', 'System'],
  ['processes', 'Processes & services'],
  ['updates', 'Software & updates'],
  ['security', 'Security'],
  ['backup', 'Backup'],
  ['alerts', 'Alerts & recommendations'],
  ['storage', 'Storage usage'],
];

const TITLES = new Map(WIDGETS);
const NOT_ON_WINDOWS = new Set(['updates', 'security', 'backup']);

export function widgetTitle(id: string): string {
  return TITLES.get(id) ?? id;
}

export type WidgetSize = 'normal' | 'wide';

export interface Widget {
  id: string;
  visible: boolean;
  order: number;
  size: WidgetSize;
}

export type Layout = 'comfortable' | 'compact' | 'single';
export const LAYOUTS: readonly [Layout, string][] = [
  ['comfortable', 'Comfortable'],
  ['compact', 'Compact'],
  ['single', 'Single column'],
];

export function isLayout(v: unknown): v is Layout {
  return LAYOUTS.some(([l]) => l === v);
}

export function defaultWidgets(windows: boolean): Widget[] {
  return WIDGETS.filter(([id]) => !windows || !NOT_ON_WINDOWS.has(id)).map(([id], i) => ({
    id,
    visible: true,
    order: i,
    size: 'normal',
  }));
}

function widgetOf(v: unknown, i: number): Widget {
  const order = finiteOrNull(memberOf(v, 'order'));
  return {
    id: textOf(memberOf(v, 'id')),
    visible: memberOf(v, 'visible') !== false,
    order: order ?? i,
    size: memberOf(v, 'size') === 'wide' ? 'wide' : 'normal',
  };
}

/** The stored widgets sorted by order (stable), or the defaults when none are stored. */
export function workingWidgets(dashboard: unknown, windows: boolean): Widget[] {
  const stored = listOf(memberOf(dashboard, 'widgets'));
  if (stored.length === 0) return defaultWidgets(windows);
  return stored
    .map(widgetOf)
    .map((w, i) => [w, i] as const)
    .sort((a, b) => a[0].order - b[0].order || a[1] - b[1])
    .map(([w]) => w);
}

export function layoutOf(dashboard: unknown): Layout {
  const l = memberOf(dashboard, 'layout');
  return isLayout(l) ? l : 'comfortable';
}

/** The list after moving one entry by d, every order renumbered; null when the target is outside. */
export function moveWidget(list: readonly Widget[], index: number, d: -1 | 1): Widget[] | null {
  const target = index + d;
  if (index < 0 || index >= list.length || target < 0 || target >= list.length) return null;
  const next = [...list];
  [next[index], next[target]] = [next[target], next[index]];
  return next.map((w, i) => ({ ...w, order: i }));
}

/** One entry's field replaced; every other entry and every order stay. */
export function changeWidget(list: readonly Widget[], index: number, change: Partial<Pick<Widget, 'visible' | 'size'>>): Widget[] {
  return list.map((w, i) => (i === index ? { ...w, ...change } : w));
}

/** The gridded classes of a layout. */
export function gridClass(layout: Layout): string {
  if (layout === 'single') return 'grid-cols-1';
  if (layout === 'compact') return 'grid-cols-1 md:grid-cols-2 xl:grid-cols-3 2xl:grid-cols-4';
  return 'grid-cols-1 md:grid-cols-2 xl:grid-cols-3';
}

export function spanClass(size: WidgetSize, layout: Layout): string {
  return size === 'wide' && layout !== 'single' ? 'md:col-span-2' : '';
}

/** The preference values of the two interval selects, plus a stored value not among them. */
export const MONITOR_CHOICES = [1, 2, 5, 10, 30, 60];
export const REFRESH_CHOICES = [5, 15, 30, 60, 300];

export function intervalChoices(choices: readonly number[], stored: number): number[] {
  return choices.includes(stored) ? [...choices] : [...choices, stored].sort((a, b) => a - b);
}

export function storedInterval(v: unknown, fallback: number): number {
  const n = finiteOrNull(v);
  return n !== null && n > 0 ? n : fallback;
}

/** The user is unknown until the overview arrives. */
export function greeting(hour: number, user: string | undefined): string {
  const word = hour < 5 ? 'Good night' : hour < 12 ? 'Good morning' : hour < 17 ? 'Good afternoon' : 'Good evening';
  return user ? `${word}, ${user}` : word;
}

export function machineLine(o: Pick<SystemOverview, 'vendor' | 'product' | 'cpu_model'> | undefined): string {
  const parts = [o?.vendor, o?.product].filter((t) => !!t);
  return parts.length ? parts.join(' ') : (o?.cpu_model ?? '');
}

export type Tone = 'muted' | 'success' | 'warning' | 'neutral';

export interface Pill {
  text: string;
  tone: Tone;
}

/**
 * The health pill. A reply that is not complete (no service manager to ask,
 * say) is only "Partially checked", whatever it counted: the warnings it did
 * find stay listed in the alerts widget.
 */
export function healthPill(summary: Partial<SystemSummary> | undefined, status: string | undefined, failed: boolean): Pill {
  if (failed) return { text: 'Health unknown', tone: 'neutral' };
  if (!summary) return { text: 'Checking…', tone: 'muted' };
  if (status !== undefined && status !== 'available') return { text: 'Partially checked', tone: 'neutral' };
  const n = (summary.recommendations ?? []).filter((r) => r.severity === 'warning').length;
  if (n > 0) return { text: `${n} ${n === 1 ? 'item need' : 'items need'} attention`, tone: 'warning' };
  return { text: 'All systems healthy', tone: 'success' };
}

export function meanFreq(freqs: readonly number[] | undefined): number {
  const list = freqs ?? [];
  return Math.round(list.reduce((a, b) => a + b, 0) / (list.length || 1));
}

const fixed = (v: number | null | undefined, d: number) => (v === null || v === undefined ? DASH : v.toFixed(d));

export function cpuSubLine(m: MetricsSample | null): string {
  if (!m) return 'Waiting for live data…';
  const temp = m.cpu_temp ?? null;
  return `${meanFreq(m.freq_mhz)} MHz · load ${fixed(m.load?.[0], 2)}${temp !== null ? ` · ${temp.toFixed(0)}°C` : ''}`;
}

export function loadLine(load: readonly number[] | undefined): string {
  return `load ${fixed(load?.[0], 2)} / ${fixed(load?.[1], 2)} / ${fixed(load?.[2], 2)}`;
}

/** A share as a whole percent; "—" when either part is missing or the whole is 0. */
export function shareText(part: number | null | undefined, whole: number | null | undefined): string {
  const s = share(part, whole);
  return s === null ? DASH : formatPercent(s);
}

export function share(part: number | null | undefined, whole: number | null | undefined): number | null {
  if (part === null || part === undefined || whole === null || whole === undefined || whole === 0) return null;
  return (part / whole) * 100;
}

export interface DiskTile {
  value: string;
  sub: string;
  red: boolean;
}

/**
 * The "System disk" tile: the "/" row once it is there; "Loading…" only while
 * the first answer is pending; "—" and the reason once it has settled without one.
 */
export function systemDiskTile(rows: DiskUsageRow[] | null | undefined, pending: boolean, problem: string | undefined): DiskTile {
  const root = rows?.find((r) => r.mount === '/');
  if (root) return { value: formatPercent(root.used_pct), sub: `${formatBytes(root.available)} free of ${formatBytes(root.total)}`, red: false };
  if (pending) return { value: DASH, sub: 'Loading…', red: false };
  return { value: DASH, sub: problem ?? '', red: false };
}

export function storageBars(rows: readonly DiskUsageRow[]): DiskUsageRow[] {
  return rows.filter((r) => r.total > 1e9);
}

/** The firmware line: what was reported, the parts left out that were not (no "(?)", no leading "·"). */
export function biosText(o: Pick<SystemOverview, 'bios_vendor' | 'bios_version' | 'bios_date' | 'firmware'>): string {
  const release = joinNonEmpty(o.bios_vendor, o.bios_version, o.bios_date ? `(${o.bios_date})` : null);
  return [release, o.firmware].filter((t) => !!t).join(' · ') || DASH;
}

/** The user, then the desktop and session type where the session names them. */
export function sessionText(o: Pick<SystemOverview, 'user' | 'desktop' | 'session_type'>): string {
  return [o.user, joinNonEmpty(o.desktop, o.session_type)].filter((t) => !!t).join(' · ') || DASH;
}

export function joinNonEmpty(...parts: (string | null)[]): string {
  return parts.filter((t) => !!t).join(' ');
}

/** A temperature with no decimals. */
export function celsius(v: number | null | undefined): string {
  return `${fixed(v, 0)}°C`;
}

const SKIP_IFACE = /^(lo|veth|docker|br-)/;

export function shownIfaces<T extends { name: string }>(ifaces: readonly T[] | undefined): T[] {
  return (ifaces ?? []).filter((i) => !SKIP_IFACE.test(i.name));
}

export function shownDisks<T extends { name: string }>(disks: readonly T[] | undefined): T[] {
  return (disks ?? []).filter((d) => !d.name.startsWith('zram'));
}
