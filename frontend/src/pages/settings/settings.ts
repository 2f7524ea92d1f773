// Orders, filters and row texts of the System Settings page.
import { countOf, formatDateTime } from '@/lib/format';
import type { SettingsPanel } from '@/lib/queries';
import { memberOf, textOf } from '@/lib/text';

export const PANEL_ORDER = [
  'display', 'network', 'wifi', 'sound', 'power', 'privacy', 'datetime', 'region', 'keyboard', 'mouse', 'bluetooth',
  'printers', 'notifications', 'applications', 'users', 'universal-access', 'system', 'online-accounts', 'sharing',
  'color', 'background', 'multitasking', 'search', 'wacom', 'ubuntu', 'about', 'info-overview',
] as const;

function position(id: string): number {
  const i = (PANEL_ORDER as readonly string[]).indexOf(id);
  return i < 0 ? 99 : i + 1;
}

/** Panels in the table's order, unknown ids last; equal positions keep the reply's order. */
export function orderPanels(panels: readonly SettingsPanel[]): SettingsPanel[] {
  return panels
    .map((p, i) => ({ p, i, pos: position(p.id) }))
    .sort((a, b) => a.pos - b.pos || a.i - b.i)
    .map((x) => x.p);
}

export function filterPanels(panels: readonly SettingsPanel[], search: string): SettingsPanel[] {
  const q = search.toLowerCase();
  if (q === '') return [...panels];
  return panels.filter((p) => `${textOf(p.name)} ${textOf(p.comment)} ${textOf(p.keywords)}`.toLowerCase().includes(q));
}

/** Reported parts joined by a blank; nothing when none was reported. */
export function joinReported(...parts: unknown[]): string | null {
  const got = parts.filter((p) => typeof p === 'string' && p !== '') as string[];
  return got.length ? got.join(' ') : null;
}

/** The hostname rows; a value hostnamectl did not report stays null. */
export function hostnameRows(hostname: unknown): [string, string | null][] {
  const get = (k: string) => {
    const v = memberOf(hostname, k);
    return typeof v === 'string' && v !== '' ? v : null;
  };
  return [
    ['Static hostname', get('StaticHostname')],
    ['Pretty name', get('PrettyHostname')],
    ['Chassis', get('Chassis')],
    ['Operating system', get('OperatingSystemPrettyName')],
    ['Kernel', joinReported(get('KernelName'), get('KernelRelease'))],
    ['Hardware', joinReported(get('HardwareVendor'), get('HardwareModel'))],
    ['Firmware', get('FirmwareVersion')],
  ];
}

/** Which source answered a section: the tool, the files read in its place, or none. */
export function sourceNote(tool: string, source: unknown): string {
  if (typeof source !== 'string' || source === '') return `${tool} reported nothing on this system.`;
  if (source === tool) return `Reported by ${tool}.`;
  return `Read from ${source}: ${tool} cannot answer on this system.`;
}

/**
 * A value as gsettings prints it, for reading: without its type note
 * ("@a(ss) []"), a quoted text without its quotes; an empty list reads
 * "None set" and an empty text is not reported (null).
 */
export function gsettingsText(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const v = value.trim().replace(/^@[^\s]+\s+/, '');
  if (v === '' || v === "''" || v === '""') return null;
  if (v === '[]') return 'None set';
  const quoted = /^'(.*)'$/.exec(v);
  return quoted ? quoted[1] : v;
}

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

/** locale's first_weekday (1 to 7, counted from the Sunday glibc's locales start their week on) as the day's name; anything else is not reported. */
export function weekdayText(value: unknown): string | null {
  const n = typeof value === 'string' && /^\s*[1-7]\s*$/.test(value) ? Number(value) : typeof value === 'number' ? value : NaN;
  return Number.isInteger(n) && n >= 1 && n <= 7 ? WEEKDAYS[n - 1] : null;
}

/** GNOME's text-scaling-factor as a percentage; "Large text" is on above 100%. */
export function textScaleText(factor: unknown, asSwitch = false): string | null {
  const n = typeof factor === 'number' ? factor : typeof factor === 'string' && factor.trim() !== '' ? Number(factor) : NaN;
  if (!Number.isFinite(n) || n <= 0) return null;
  const pct = `${Math.round(n * 100)}%`;
  return asSwitch ? `${n > 1 ? 'On' : 'Off'} (${pct})` : pct;
}

/** The network-time button: disable when NTP is "yes", else enable. */
export function ntpButton(ntp: unknown): { label: string; enabled: boolean } {
  const on = ntp === 'yes';
  return { label: `${on ? 'Disable' : 'Enable'} network time`, enabled: !on };
}

/** A snapshot id ("20261215-091500") as its local time; anything else as it is. */
export function snapshotTime(id: unknown): string {
  const m = /^(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})$/.exec(textOf(id));
  if (!m) return textOf(id);
  const [, y, mo, d, h, mi, s] = m.map(Number);
  return formatDateTime(new Date(y, mo - 1, d, h, mi, s));
}

/** "a → b: N file changes". */
export function compareHeading(a: unknown, b: unknown, changes: number): string {
  return `${snapshotTime(a)} → ${snapshotTime(b)}: ${countOf(changes, 'file change')}`;
}

/** The non-default settings of a systemd file, or "defaults". */
export function overridesText(file: unknown): string {
  const list = memberOf(file, 'overrides') ?? memberOf(file, 'override');
  return Array.isArray(list) && list.length > 0 ? list.map(textOf).join('  ') : 'defaults';
}

export interface SwapRow {
  name: string;
  type: string;
  size: number | null;
  used: number | null;
  priority: string;
}

/** The areas of /proc/swaps below its header line (sizes in bytes); null when the file could not be read. */
export function swapRows(text: unknown): SwapRow[] | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const kib = (v: string | undefined) => (v !== undefined && /^\d+$/.test(v) ? Number(v) * 1024 : null);
  return text
    .split('\n')
    .slice(1)
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f.length >= 3 && f[0] !== '')
    .map(([name, type, size, used, priority]) => ({ name, type, size: kib(size), used: kib(used), priority: priority ?? '' }));
}
