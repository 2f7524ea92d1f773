// What the Cleanup page derives from its replies and inputs. Pure.
import { formatBytes } from '@/lib/format';
import { memberOf, textOf } from '@/lib/text';

/** A category's risk as a status word: nothing to lose is "ok", low is "info", anything else "warning". */
export function riskWord(risk: unknown): 'ok' | 'info' | 'warning' {
  if (risk === 'none') return 'ok';
  if (risk === 'low') return 'info';
  return 'warning';
}

export function cleanLabel(n: number, system: boolean): string {
  const word = n === 1 ? 'category' : 'categories';
  return system ? `Clean ${n} system ${word} (admin)` : `Clean ${n} user ${word}`;
}

/** The selected ids split by who may clean them. */
export function splitCategories(rows: readonly unknown[]): { user: string[]; system: string[] } {
  const user: string[] = [];
  const system: string[] = [];
  for (const r of rows) (memberOf(r, 'system') === true ? system : user).push(textOf(memberOf(r, 'id')));
  return { user, system };
}

export const NO_PREVIEW: ReadonlySet<string> = new Set(['journal', 'snap_old_revisions']);

export type HistoryResult = { badge: unknown } | { text: string };

/**
 * The history's result cell: the entry's result, else its error count; only a
 * counted zero is a success, an entry that records neither is "unknown".
 */
export function historyResult(entry: unknown): HistoryResult {
  const result = memberOf(entry, 'result');
  if (result !== null && result !== undefined && result !== '') return { badge: result };
  const errors = memberOf(entry, 'errors');
  if (errors === null || errors === undefined || errors === '') return { badge: 'unknown' };
  if (errors !== 0 && errors !== '0') return { text: `${textOf(errors)} errors` };
  return { badge: 'success' };
}

export function historyWhat(entry: unknown): string {
  const title = memberOf(entry, 'title');
  if (typeof title === 'string' && title !== '') return title;
  const cats = memberOf(entry, 'categories');
  return Array.isArray(cats) ? cats.map(textOf).join(', ') : '';
}

export function historyFreed(entry: unknown): string {
  const freed = memberOf(entry, 'freed');
  if (freed !== null && freed !== undefined) return formatBytes(freed);
  const v = memberOf(entry, 'verification');
  const status = memberOf(v, 'status');
  return textOf(status ?? v);
}

/** The exclusions as saved: one path per line, trimmed, blank lines dropped. */
export function exclusionLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

export function confidenceVariant(c: unknown): 'warning' | 'secondary' | 'outline' {
  if (c === 'likely') return 'warning';
  if (c === 'possible') return 'secondary';
  return 'outline';
}

export function idleText(days: unknown): string {
  return typeof days === 'number' && Number.isFinite(days) ? `${days} d` : '—';
}
