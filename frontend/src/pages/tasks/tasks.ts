// Pure helpers of the Tasks & History page.
import { DASH, parseTime } from '@/lib/format';
import { keyLabel } from '@/lib/labels';
import { finiteOrNull, textOf } from '@/lib/text';
import type { Task } from '@/lib/types';

/** The start instant in milliseconds; an unreadable start sorts last. */
function startedAt(t: Task): number {
  return parseTime(t.started)?.getTime() ?? -Infinity;
}

/**
 * Newest first by the instant each start names: RFC 3339 texts with
 * different offsets do not sort as text.
 */
export function tasksNewestFirst(tasks: Iterable<Task>): Task[] {
  return [...tasks]
    .map((t, i) => [t, startedAt(t), i] as const)
    .sort((a, b) => (b[1] === a[1] ? a[2] - b[2] : b[1] > a[1] ? 1 : -1))
    .map(([t]) => t);
}

export function canCancel(t: Task): boolean {
  return t.status === 'running' && t.cancellable === true;
}

/** The result of a task that is no longer running: its verification, else its error, else nothing. */
export function outcomeText(t: Task): string {
  const detail = t.result?.verification?.detail;
  if (typeof detail === 'string' && detail !== '') return detail;
  const message = t.error?.message;
  return typeof message === 'string' ? message : '';
}

export function durationText(ms: unknown): string {
  const n = finiteOrNull(ms);
  return n === null ? DASH : `${(n / 1000).toFixed(1)} s`;
}

export const RESULT_FILTERS: readonly [value: string, label: string][] = [
  ['', 'All results'],
  ['success', 'Success'],
  ['partial', 'Partial (verification failed)'],
  ['failed', 'Failed'],
  ['cancelled', 'Cancelled'],
];

/** A recorded result in the words of the result filter ("success" → "Success"); another one as a label. */
export function resultText(result: unknown): string | null {
  const r = textOf(result);
  if (r === '') return null;
  return RESULT_FILTERS.find(([v]) => v === r)?.[1] ?? keyLabel(r);
}

/** An action kind as words ("trash_restore" → "Trash restore"). */
export function actionText(kind: unknown): string | null {
  const k = textOf(kind);
  return k === '' ? null : keyLabel(k);
}

export function byResult<T extends { result?: unknown }>(rows: readonly T[], filter: string): T[] {
  return filter === '' ? [...rows] : rows.filter((r) => r.result === filter);
}

/** A detail's value in words: lists joined with ", ", records as "key: value" pairs joined with " · ". */
function detailWords(v: unknown): string {
  if (v === null || v === undefined || v === '') return DASH;
  if (v === true) return 'yes';
  if (v === false) return 'no';
  if (Array.isArray(v)) return v.length === 0 ? 'none' : v.map(detailWords).join(', ');
  if (typeof v === 'object') {
    return Object.entries(v as Record<string, unknown>)
      .map(([k, x]) => `${keyLabel(k)}: ${detailWords(x)}`)
      .join(' · ');
  }
  return textOf(v);
}

/** An audit line's detail in words, cut at 200 characters; nothing without a detail. */
export function auditDetail(line: Record<string, unknown>): string | null {
  if (!Object.prototype.hasOwnProperty.call(line, 'detail')) return null;
  const d = line.detail;
  if (d === undefined || d === null) return null;
  return detailWords(d).slice(0, 200);
}

/** An audit event's name as words ("api_key_created" → "Api key created"). */
export function auditEvent(event: unknown): string {
  return keyLabel(textOf(event));
}

/** A recorded state before or after an operation, in words; nothing when none was recorded. */
export function stateWords(state: unknown): string | null {
  if (state === null || state === undefined) return null;
  return detailWords(state);
}
