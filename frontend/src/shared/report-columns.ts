// Which members of a list of records a report table shows as columns.

export const COLUMN_SAMPLE = 50;
export const MAX_COLUMNS = 8;
export const FILTER_ABOVE = 20;

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object';

/** A list every element of which is a record (not null, not a list). */
export function isRecordList(value: unknown): value is Record<string, unknown>[] {
  return Array.isArray(value) && value.length > 0 && value.every((e) => isObject(e) && !Array.isArray(e));
}

export interface ReportColumns {
  /** The shown keys, in order of first appearance. */
  columns: string[];
  /** Members of the rows left out: nested-only keys, keys past the column limit and keys first seen after the sample. */
  hidden: number;
}

/**
 * Keys of the first 50 rows in order of first appearance; a key is a column
 * when some row of the whole list holds a plain value (or nothing) there; at
 * most the first 8 such keys.
 */
export function reportColumns(rows: readonly Record<string, unknown>[]): ReportColumns {
  const sampled: string[] = [];
  const seen = new Set<string>();
  for (const row of rows.slice(0, COLUMN_SAMPLE)) {
    for (const k of Object.keys(row)) {
      if (!seen.has(k)) {
        seen.add(k);
        sampled.push(k);
      }
    }
  }
  const plain = sampled.filter((k) => rows.some((r) => !isObject(r[k])));
  const columns = plain.slice(0, MAX_COLUMNS);
  const all = new Set(seen);
  for (const row of rows) for (const k of Object.keys(row)) all.add(k);
  return { columns, hidden: all.size - columns.length };
}
