// Pure helpers of the Performance page.
import { DASH, formatBytes, formatNumber, formatRate } from '@/lib/format';
import { finiteOrNull, listOf, memberOf } from '@/lib/text';
import type { MetricsSample } from '@/lib/types';
import type { Series } from '@/shared/chart-option';

/** A comparison's change: a sign for a rise, one decimal, a percent sign; "—" without one. */
export function changeText(pct: unknown): string {
  const n = finiteOrNull(pct);
  if (n === null) return DASH;
  return `${n > 0 ? '+' : ''}${n.toFixed(1)}%`;
}

/** A compared value in its unit ("1.1 GB", "12.7 KB/s", "12.5%"), or "—"; a figure without a unit keeps two decimals. */
export function compareValue(v: unknown, unit: unknown = ''): string {
  const n = finiteOrNull(v);
  if (n === null) return DASH;
  switch (unit) {
    case 'bytes':
      return formatBytes(n);
    case 'bytes/s':
      return formatRate(n);
    case '%':
      return `${formatNumber(n, 1)}%`;
    case '°C':
      return `${Math.round(n)}°C`;
    case 'W':
      return `${formatNumber(n, 1)} W`;
    default:
      return n.toFixed(2);
  }
}

/** The kernel's kHz text (or number) as whole MHz; "—" when unreadable. */
export function khzToMhz(khz: unknown): string {
  const n = typeof khz === 'number' ? khz : typeof khz === 'string' && khz.trim() !== '' ? Number(khz) : NaN;
  return Number.isFinite(n) ? String(Math.round(n / 1000)) : DASH;
}

/** A figure with two decimals, or "—". */
export function twoDecimals(v: unknown): string {
  const n = finiteOrNull(v);
  return n === null ? DASH : n.toFixed(2);
}

export function swapTile(used: unknown, total: unknown): string {
  const t = finiteOrNull(total);
  const u = finiteOrNull(used);
  if (t === null || t === 0) return 'none';
  if (u === null) return DASH;
  return `${Math.round((u / t) * 100)}%`;
}

export function psiText(cpu: unknown, mem: unknown, io: unknown): string {
  const one = (v: unknown) => {
    const n = finiteOrNull(v);
    return n === null ? DASH : String(n);
  };
  return `${one(cpu)} / ${one(mem)} / ${one(io)}`;
}

export function loadsText(load: unknown): string {
  const l = listOf(load);
  return [0, 1, 2].map((i) => twoDecimals(l[i])).join(' / ');
}

/** The history points, each with its memory share; null where the total is 0 or missing. */
export function withMemPct(points: unknown): Record<string, unknown>[] {
  return (listOf(points) as Record<string, unknown>[]).map((p) => {
    const mem = finiteOrNull(memberOf(p, 'mem'));
    const total = finiteOrNull(memberOf(p, 'mem_total'));
    return { ...p, memPct: mem !== null && total !== null && total !== 0 ? (mem / total) * 100 : null };
  });
}

/** The per-core bar chart: cpu0, cpu1, … on a fixed 0–100 axis. */
export function perCoreOption(perCore: MetricsSample['per_core']): Record<string, unknown> {
  // No bars before the first sample.
  const cores = (perCore ?? []).map((v) => finiteOrNull(v));
  return {
    xAxis: { type: 'category', data: cores.map((_v, i) => `cpu${i}`) },
    yAxis: { type: 'value', min: 0, max: 100, interval: 25 },
    tooltip: { trigger: 'axis' },
    series: [{ type: 'bar', name: 'CPU %', data: cores }],
  };
}

const CPU_LINE: Series = { name: 'CPU %', key: 'cpu' };
const GPU_LINE: Series = { name: 'GPU %', key: 'gpu' };

/**
 * The "CPU & GPU" chart's lines: "GPU %" only once a point carries a GPU
 * reading, so a machine without one has no legend entry for a line that is
 * never drawn.
 */
export function cpuGpuSeries(points: readonly unknown[]): Series[] {
  return points.some((p) => finiteOrNull(memberOf(p, 'gpu')) !== null) ? [CPU_LINE, GPU_LINE] : [CPU_LINE];
}

/**
 * Why the "CPU & GPU" chart draws no GPU line, from the newest sample's `gpu`
 * entries: none at all, or a first adapter whose driver gives no utilisation.
 * Null when a line is drawn or one is still to come.
 */
export function gpuLineNote(gpu: MetricsSample['gpu'], drawn: boolean): string | null {
  if (drawn) return null;
  const first = gpu?.[0];
  if (first === undefined) return 'No GPU information exposed';
  if (first.util_supported === false) return `Utilisation not exposed by the ${first.driver ?? ''} driver without root access`;
  return null;
}

export const HISTORY_RANGES = ['15m', '1h', '6h', '24h', '7d', '30d'] as const;
export type Range = (typeof HISTORY_RANGES)[number];
export function isRange(v: unknown): v is Range {
  return (HISTORY_RANGES as readonly unknown[]).includes(v);
}
