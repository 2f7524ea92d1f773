// Pure helpers of the Startup & Services page.
import { DASH, formatDateTime } from '@/lib/format';
import type { ServiceRow, UnitDependency } from '@/lib/queries';
import type { ModuleQueryResult } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';

export type StateFilter = 'all' | 'running' | 'failed' | 'enabled' | 'inactive';

export const STATE_FILTERS: readonly [StateFilter, string][] = [
  ['all', 'All'],
  ['running', 'Running'],
  ['failed', 'Failed'],
  ['enabled', 'Enabled at boot'],
  ['inactive', 'Inactive'],
];

export function isStateFilter(v: unknown): v is StateFilter {
  return STATE_FILTERS.some(([f]) => f === v);
}

export function passesState(row: Pick<ServiceRow, 'active' | 'sub' | 'enabled'>, filter: StateFilter): boolean {
  switch (filter) {
    case 'running':
      return row.sub === 'running';
    case 'failed':
      return row.active === 'failed';
    case 'enabled':
      return row.enabled === 'enabled';
    case 'inactive':
      return row.active === 'inactive';
    default:
      return true;
  }
}

/** systemd's microseconds since the epoch as a local date-time; 0, absent or unreadable as "—". */
export function microsText(value: unknown): string {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n) || n <= 0) return DASH;
  return formatDateTime(Math.floor(n / 1000));
}

/** The entries at depth 0, at most 25 of them. */
const topLevel = (deps: unknown) => Math.min(25, listOf(deps).filter((d) => memberOf(d, 'depth') === 0).length);

/** The unit itself and its direct neighbours on both sides, as a screen reader hears the graph's size. */
export function dependencyNodes(requires: unknown, requiredBy: unknown): string {
  return `${1 + topLevel(requires) + topLevel(requiredBy)} nodes`;
}

export function depthOf(d: UnitDependency): number {
  return typeof d.depth === 'number' && Number.isFinite(d.depth) && d.depth > 0 ? d.depth : 0;
}

/** One journal line of the service log: time, level in brackets, message. */
export function logLine(entry: unknown): string {
  return `${formatDateTime(memberOf(entry, 'ts'))} [${textOf(memberOf(entry, 'level'))}] ${textOf(memberOf(entry, 'message'))}`;
}

export function recentErrorsText(entries: unknown): string {
  return listOf(entries)
    .map((e) => textOf(memberOf(e, 'message')))
    .join(' | ');
}

export const DELAY_CHOICES = ['0', '5', '10', '20', '30', '60', '120'] as const;

/** The delay of a startup row as text, "0" when it has none. */
export function delayOf(delay: unknown): string {
  const t = textOf(delay).trim();
  return t === '' ? '0' : t;
}

/** The choices of a delay picker: the fixed ones, plus the row's own when it is none of them. */
export function delayOptions(current: string): { value: string; label: string }[] {
  const values: string[] = (DELAY_CHOICES as readonly string[]).includes(current) ? [...DELAY_CHOICES] : [...DELAY_CHOICES, current];
  return values.map((v) => ({ value: v, label: v === '0' ? 'None' : `${v} s` }));
}

export const BLAME_BARS = 12;

/** The horizontal bar chart of the slowest units: first at the top, seconds on the axis. */
export function blameOption(blame: unknown): Record<string, unknown> {
  const rows = listOf(blame).slice(0, BLAME_BARS);
  const units = rows.map((r) => textOf(memberOf(r, 'unit')));
  const ms = rows.map((r) => {
    const v = memberOf(r, 'ms');
    return typeof v === 'number' && Number.isFinite(v) ? v : 0;
  });
  return {
    grid: { left: 220, right: 20, top: 10, bottom: 20 },
    xAxis: { type: 'value', axisLabel: { formatter: (v: number) => `${v / 1000}s` } },
    yAxis: { type: 'category', data: units, inverse: true },
    tooltip: { trigger: 'axis', axisPointer: { type: 'shadow' } },
    series: [{ type: 'bar', data: ms }],
  };
}

/**
 * Empty only when the reply is complete: an empty list from a manager that
 * partly answered says nothing about failures, so only its reason shows.
 */
export function emptyWhenComplete<T>(q: ModuleQueryResult<T>): (data: T) => boolean {
  return (data) => q.availability?.status === 'available' && Array.isArray(data) && data.length === 0;
}
