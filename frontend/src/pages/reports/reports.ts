// The choices and the comparison rows of the Reports page.
import { memberOf } from '@/lib/text';

export const RANGES = ['24h', '7d', '30d', '90d'] as const;

/** Kinds whose report covers a period, so the range selector shows. */
export const PERIOD_KINDS = new Set(['performance', 'temperature', 'changes', 'maintenance', 'cleanup', 'custom']);

/** Kinds that cannot be a section of a custom report. */
export const NOT_SECTIONS = new Set(['custom', 'daily', 'weekly', 'monthly']);

export const HISTORY_MODULES = [
  'software', 'updates', 'services', 'processes', 'storage', 'files', 'cleanup', 'network', 'security',
  'power', 'users', 'settings', 'backup', 'drivers', 'virtualization', 'peripherals', 'logs',
] as const;

export const COMPARE_METRICS = [
  'cpu_pct', 'mem_bytes', 'cpu_temp_c', 'load1', 'disk_read_bps', 'disk_write_bps', 'net_rx_bps', 'net_tx_bps', 'battery_w',
] as const;

/** Ticks or unticks a section kind, keeping the ticking order. */
export function toggleSection(sections: readonly string[], kind: string, on: boolean): string[] {
  if (on) return sections.includes(kind) ? [...sections] : [...sections, kind];
  return sections.filter((s) => s !== kind);
}

interface Stats {
  avg: unknown;
  max: unknown;
  samples: unknown;
}

function statsOf(report: unknown, metric: string): Stats | null {
  const s = memberOf(memberOf(memberOf(report, 'sections'), 'summary'), metric);
  return s !== null && typeof s === 'object' && !Array.isArray(s) ? (s as Stats) : null;
}

const num = (v: unknown) => (typeof v === 'number' ? String(v) : '—');

export interface CompareRow {
  metric: string;
  a: string;
  b: string;
  samples: string;
}

/** One row per metric: "avg / max" of each side, or "no data", and the two sample counts. */
export function compareRows(reportA: unknown, reportB: unknown): CompareRow[] {
  return COMPARE_METRICS.map((metric) => {
    const a = statsOf(reportA, metric);
    const b = statsOf(reportB, metric);
    const side = (s: Stats | null) => (s ? `${num(s.avg)} / ${num(s.max)}` : 'no data');
    const count = (s: Stats | null) => (s && typeof s.samples === 'number' ? s.samples : 0);
    return { metric, a: side(a), b: side(b), samples: `${count(a)} / ${count(b)}` };
  });
}
