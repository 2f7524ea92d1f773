// The Logs page's pure parts: sizes, boot states, repairs offered for a
// recommendation, and the diagnostic results and their comparison.
import { formatDateTime } from '@/lib/format';
import { safeJson } from '@/components/ui/values';
import { listOf, memberOf, textOf } from '@/lib/text';
import type { ActionRequest } from '@/lib/actions.generated';

/** A log file's size in whole KB (1024 bytes), halves rounded up. */
export function logSizeKb(size: unknown): string {
  return typeof size === 'number' && Number.isFinite(size) ? `${Math.round(size / 1024)} KB` : '—';
}

export type BootShutdown = 'current' | 'ok' | 'unclean';

/** The boot running now reads "current" whatever its shutdown flag says. */
export function bootShutdown(boot: { index?: unknown; clean_shutdown?: unknown }): BootShutdown {
  if (boot.index === 0) return 'current';
  return boot.clean_shutdown === true ? 'ok' : 'unclean';
}

/** An issue's detail as text: a value that is not text shows as its JSON. */
export function issueDetail(detail: unknown): string {
  if (detail === null || detail === undefined) return '';
  return typeof detail === 'string' ? detail : safeJson(detail);
}

export interface RepairOffer {
  label: string;
  action: ActionRequest;
}

/** The repair a recommendation offers; only these two kinds are offered. */
export function repairOffer(repairAction: unknown): RepairOffer | null {
  const kind = textOf(memberOf(repairAction, 'kind'));
  if (kind === 'dpkg_configure') return { label: 'Repair', action: { kind: 'dpkg_configure' } };
  if (kind === 'apt_upgrade') return { label: 'Install updates', action: { kind: 'apt_upgrade', packages: [] } };
  return null;
}

export const DIAG_AREAS = ['cpu', 'memory', 'storage', 'network', 'hardware', 'packages'] as const;

export interface DiagCheck {
  check: string;
  status: string;
  detail: string;
}

export interface DiagArea {
  area: string;
  title: string;
  checks: DiagCheck[] | null;
  value: unknown;
  note: string;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** The results of a diagnostic run, from a task's output or a kept run. */
export function resultsOf(output: unknown): Record<string, unknown> {
  const report = memberOf(output, 'report');
  const results = memberOf(isObject(report) ? report : output, 'results');
  return isObject(results) ? results : {};
}

/** Each area in the results' order: its checks, or the value as it is. */
export function diagAreas(results: Record<string, unknown>): DiagArea[] {
  return Object.entries(results).map(([area, value]) => {
    const checks = isObject(value) && Array.isArray(value.checks) ? value.checks : null;
    return {
      area,
      title: area.charAt(0).toUpperCase() + area.slice(1),
      checks: checks
        ? checks.map((c) => ({ check: textOf(memberOf(c, 'check')), status: textOf(memberOf(c, 'status')), detail: textOf(memberOf(c, 'detail')) }))
        : null,
      value,
      note: isObject(value) ? textOf(value.note) : '',
    };
  });
}

/** "{area}: {check}" → status, over the areas that have checks. */
export function flattenRun(results: Record<string, unknown>): Map<string, string> {
  const out = new Map<string, string>();
  for (const a of diagAreas(results)) {
    for (const c of a.checks ?? []) out.set(`${a.area}: ${c.check}`, c.status);
  }
  return out;
}

export interface CompareRow {
  key: string;
  before: string | null;
  after: string | null;
  changed: boolean;
}

/** The before run's keys in order, then the after run's new ones. */
export function compareRuns(before: Record<string, unknown>, after: Record<string, unknown>): CompareRow[] {
  const b = flattenRun(before);
  const a = flattenRun(after);
  const keys = [...b.keys(), ...[...a.keys()].filter((k) => !b.has(k))];
  return keys.map((key) => {
    const x = b.get(key) ?? null;
    const y = a.get(key) ?? null;
    return { key, before: x, after: y, changed: x !== y };
  });
}

export function runLabel(run: { kind?: unknown; ts?: unknown }): string {
  return `${textOf(run.kind)} ${formatDateTime(run.ts)}`;
}

/** Past runs as the history lists them (anything else is no run). */
export function runsOf(history: unknown): { id: string; ts: unknown; kind: unknown; results: Record<string, unknown> }[] {
  return listOf(history)
    .filter(isObject)
    .map((r) => ({ id: textOf(r.id), ts: r.ts, kind: r.kind, results: resultsOf(r) }))
    .filter((r) => r.id !== '');
}
