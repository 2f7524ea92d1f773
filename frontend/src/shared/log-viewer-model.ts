// The log viewer's pure parts: its form, the arguments of each read, the
// follow buffer and the export text.
import { formatDateTime } from '@/lib/format';
import type { JournalEntry, JournalQueryArgs } from '@/lib/queries';
import { textOrUndefined } from '@/lib/text';

export type BadgeTone = 'destructive' | 'warning' | 'secondary' | 'outline';

export interface LogForm {
  source: string;
  priority: string;
  unit: string;
  since: string;
  until: string;
  grep: string;
  lines: number;
  boot?: string;
}

export const DEFAULT_FORM: LogForm = { source: 'system', priority: '', unit: '', since: '-1d', until: '', grep: '', lines: 500 };

/** Entries kept from following, newest first. */
export const MAX_LIVE = 2000;
/** New lines asked for by one poll. */
export const POLL_LINES = 200;
export const POLL_MS = 2000;

const LEVEL_TONE: Record<string, BadgeTone> = {
  emerg: 'destructive',
  alert: 'destructive',
  crit: 'destructive',
  err: 'destructive',
  warning: 'warning',
  notice: 'secondary',
  info: 'outline',
  debug: 'outline',
};

/** The badge colour of a journal level; null for an entry without a level. */
export function levelTone(level: unknown): BadgeTone | null {
  const l = textOrUndefined(level);
  if (!l) return null;
  return Object.hasOwn(LEVEL_TONE, l) ? LEVEL_TONE[l] : 'outline';
}

export function initialForm(initial: Partial<LogForm> = {}): LogForm {
  return { ...DEFAULT_FORM, ...initial };
}

export function queryArgs(applied: LogForm): JournalQueryArgs {
  const args = { ...applied } as JournalQueryArgs;
  if (applied.boot === undefined) delete args.boot;
  return args;
}

/** A poll reads only what came after the cursor, whatever the applied "since". */
export function pollArgs(applied: LogForm, cursor: string | null): JournalQueryArgs {
  return { ...queryArgs(applied), since: '', cursor: cursor ?? '', lines: POLL_LINES };
}

/** New entries go in front; the oldest beyond the limit drop out. */
export function mergeLive<T>(live: readonly T[], incoming: readonly T[], max = MAX_LIVE): T[] {
  return [...incoming, ...live].slice(0, max);
}

export function entrySource(e: Pick<JournalEntry, 'unit' | 'ident'>): string {
  return textOrUndefined(e.unit) ?? textOrUndefined(e.ident) ?? '';
}

/** The export: one line per entry in the order shown. */
export function exportText(entries: readonly JournalEntry[]): string {
  return entries
    .map((e) => `${formatDateTime(e.ts)} ${textOrUndefined(e.level) ?? ''} ${entrySource(e)}: ${textOrUndefined(e.message) ?? ''}`)
    .join('\n');
}
