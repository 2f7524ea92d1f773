// The row pipeline of DataTable: filter, sort, then the visible slice. Pure,
// so the table, its tests and its benchmark share it.
import type * as React from 'react';
import { textOf } from '@/lib/text';

export interface Column<Row = Record<string, unknown>> {
  key: string;
  label: React.ReactNode;
  render?: (row: Row) => React.ReactNode;
  text?: (row: Row) => unknown;
  sortValue?: (row: Row) => unknown;
  sort?: boolean;
  align?: 'right';
  width?: string;
  className?: string;
}

export interface SortState {
  key: string;
  dir: 'asc' | 'desc';
}

const own = Object.prototype.hasOwnProperty;

function step(v: unknown, key: string): unknown {
  return v !== null && typeof v === 'object' && own.call(v, key) ? (v as Record<string, unknown>)[key] : undefined;
}

/** A reader of a dotted path, the path split once; a missing step gives nothing. */
export function pathReader(path: string): (row: unknown) => unknown {
  const steps = path.split('.');
  if (steps.length === 1) return (row) => step(row, path);
  return (row) => {
    let v: unknown = row;
    for (const k of steps) {
      v = step(v, k);
      if (v === undefined) return undefined;
    }
    return v;
  };
}

/** The value at a dotted path; a missing step gives nothing. */
export function valueAt(row: unknown, path: string): unknown {
  return pathReader(path)(row);
}

/** A column's reader: its own function (which may throw on odd rows: nothing then) or its path. */
function reader<Row>(fn: ((row: Row) => unknown) | undefined, key: string): (row: Row) => unknown {
  if (!fn) return pathReader(key);
  return (row) => {
    try {
      return fn(row);
    } catch {
      return undefined;
    }
  };
}

const missing = (v: unknown) => v === null || v === undefined || v === '';

/** One collator for the whole pipeline: locale order with digit runs compared as numbers. */
export const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// The search text of a row for one column set: every column's text, lower
// case, joined by a character no one types. Kept per row object, so each
// keystroke is one search per row, and a poll's unchanged rows (the same
// objects) keep theirs.
const SEP = '\u0000';
const haystacks = new WeakMap<readonly Column<never>[], WeakMap<object, string>>();

function haystackOf<Row>(row: Row, readers: ((row: Row) => unknown)[], cache: WeakMap<object, string> | null): string {
  const cached = cache?.get(row as object);
  if (cached !== undefined) return cached;
  let text = '';
  for (const read of readers) {
    const v = read(row);
    if (missing(v)) continue;
    text += (typeof v === 'string' ? v : textOf(v)).toLowerCase() + SEP;
  }
  cache?.set(row as object, text);
  return text;
}

function textIncludes(v: unknown, needle: string): boolean {
  return !missing(v) && (typeof v === 'string' ? v : textOf(v)).toLowerCase().includes(needle);
}

/** Rows that some column's search text contains the filter in (both lower case). */
export function filterRows<Row>(rows: readonly Row[], columns: readonly Column<Row>[], filter: string): Row[] {
  const needle = filter.toLowerCase();
  if (needle === '') return [...rows];
  const readers = columns.map((c) => reader(c.text, c.key));
  // A needle holding the separator could match across two columns: no cache then.
  const key = columns as readonly Column<never>[];
  let byRow = haystacks.get(key);
  if (!byRow) {
    byRow = new WeakMap();
    haystacks.set(key, byRow);
  }
  const whole = !needle.includes(SEP);
  const out: Row[] = [];
  for (const row of rows) {
    if (whole) {
      const cache = row !== null && typeof row === 'object' ? byRow : null;
      if (haystackOf(row, readers, cache).includes(needle)) out.push(row);
    } else if (readers.some((read) => textIncludes(read(row), needle))) out.push(row);
  }
  return out;
}

/**
 * Sorted by the column's key: numbers numerically, anything else as text in
 * the user's locale with digit runs as numbers; rows without a key last in
 * both directions. Each row's key is read once, before the sort.
 */
export function sortRows<Row>(rows: readonly Row[], column: Column<Row> | undefined, dir: 'asc' | 'desc'): Row[] {
  if (!column) return [...rows];
  const read = reader(column.sortValue, column.key);
  const keyed = rows.map((row, i) => {
    const k = read(row);
    const num = typeof k === 'number' && !Number.isNaN(k);
    const miss = missing(k) || (typeof k === 'number' && !num);
    return { row, i, n: num ? (k as number) : 0, num, miss, text: miss || num ? '' : textOf(k) };
  });
  const sign = dir === 'desc' ? -1 : 1;
  keyed.sort((a, b) => {
    if (a.miss || b.miss) return a.miss === b.miss ? a.i - b.i : a.miss ? 1 : -1;
    const d = a.num && b.num ? a.n - b.n : collator.compare(a.num ? String(a.n) : a.text, b.num ? String(b.n) : b.text);
    return d === 0 ? a.i - b.i : sign * d;
  });
  return keyed.map((k) => k.row);
}

export function pipeline<Row>(
  rows: readonly Row[],
  columns: readonly Column<Row>[],
  filter: string,
  sort: SortState | null,
): Row[] {
  const kept = filterRows(rows, columns, filter);
  if (!sort) return kept;
  return sortRows(
    kept,
    columns.find((c) => c.key === sort.key),
    sort.dir,
  );
}

/** The header click: another column sorts descending; the sorted one toggles. */
export function nextSort(current: SortState | null, key: string): SortState {
  if (!current || current.key !== key) return { key, dir: 'desc' };
  return { key, dir: current.dir === 'desc' ? 'asc' : 'desc' };
}
