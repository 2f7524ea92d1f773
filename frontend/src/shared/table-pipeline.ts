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
  /** What the column shows, for its help card where no glossary term names it. */
  help?: string;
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

/**
 * What a column sorts by: its own sort key, else the value at its key, else
 * (a column drawn from other fields, with no value of its own) its search
 * text, so its header sorts by what it shows.
 */
function sortReader<Row>(column: Column<Row>): (row: Row) => unknown {
  if (column.sortValue || !column.text) return reader(column.sortValue, column.key);
  const atKey = pathReader(column.key);
  const text = reader(column.text, column.key);
  return (row) => {
    const v = atKey(row);
    return v === undefined ? text(row) : v;
  };
}

// The order of names people expect, without the locale tables a collator
// loads (several MiB of the web process): case and accents aside, symbols
// and punctuation before digits, digits before letters, runs of digits by
// their value ("file2" before "file10", "007" as "7").
const SYMBOLS = ' \t_-,;:!?.\'"()[]{}@*/\\&#%`^+<=>|~$';
const RANK: string[] = [];
for (let c = 0; c < 128; c++) RANK.push(String.fromCharCode(c < 32 || c === 127 ? 1 : c));
for (let i = 0; i < SYMBOLS.length; i++) RANK[SYMBOLS.charCodeAt(i)] = String.fromCharCode(2 + i);
const NON_ASCII = /[^\0-\x7f]/;
const MARKS = /[\u0300-\u036f]/g;
const SPECIAL = /0*(\d+)|[^a-z\d\u0080-\uffff]/g;

function special(match: string, digits: string | undefined): string {
  if (digits === undefined) return RANK[match.charCodeAt(0)];
  // The leading zeros left out (the pattern leaves one digit at least), then
  // the length first, so that a longer number sorts after a shorter one.
  return '0' + String.fromCharCode(0x30 + digits.length) + digits;
}

/**
 * A text's sort key: two texts compare as their keys do with < and ===, and
 * texts that differ only in case or accents have the same key.
 */
export function textSortKey(text: string): string {
  let s = text.toLowerCase();
  if (NON_ASCII.test(s)) s = s.normalize('NFD').replace(MARKS, '');
  return s.replace(SPECIAL, special);
}

function compareText(a: string, b: string): number {
  const x = textSortKey(a);
  const y = textSortKey(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

/** The comparison of the whole pipeline, for lists sorted apart from a table. */
export const collator = { compare: compareText };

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

/**
 * The positions of `rows` (all of them, or those of `within` in their order)
 * whose search text in some column contains the filter (both lower case).
 * Without a filter, `within` itself (a sort's fresh order is not copied).
 */
export function filterIndices<Row>(
  rows: readonly Row[],
  columns: readonly Column<Row>[],
  filter: string,
  within: readonly number[] | null = null,
): readonly number[] {
  const needle = filter.toLowerCase();
  if (needle === '' && within) return within;
  const n = within ? within.length : rows.length;
  const out: number[] = [];
  if (needle === '') {
    for (let j = 0; j < n; j++) out.push(j);
    return out;
  }
  const readers = columns.map((c) => reader(c.text, c.key));
  // A needle holding the separator could match across two columns: no cache then.
  const key = columns as readonly Column<never>[];
  let byRow = haystacks.get(key);
  if (!byRow) {
    byRow = new WeakMap();
    haystacks.set(key, byRow);
  }
  const whole = !needle.includes(SEP);
  for (let j = 0; j < n; j++) {
    const i = within ? within[j] : j;
    const row = rows[i];
    if (whole) {
      const cache = row !== null && typeof row === 'object' ? byRow : null;
      if (haystackOf(row, readers, cache).includes(needle)) out.push(i);
    } else if (readers.some((read) => textIncludes(read(row), needle))) out.push(i);
  }
  return out;
}

/** Rows that some column's search text contains the filter in (both lower case). */
export function filterRows<Row>(rows: readonly Row[], columns: readonly Column<Row>[], filter: string): Row[] {
  return filterIndices(rows, columns, filter).map((i) => rows[i]);
}

// Each row's place in a column's order, kept per list and column: a sort
// change back to a column, or its other direction, reorders without
// comparing again, and a new list (a poll's reply) starts afresh.
const rankCache = new WeakMap<readonly unknown[], WeakMap<object, Int32Array>>();

function numericRanks(nums: Float64Array, kinds: Uint8Array, count: number, out: Int32Array) {
  const vals = new Float64Array(count);
  let k = 0;
  for (let i = 0; i < nums.length; i++) if (kinds[i] === NUM) vals[k++] = nums[i];
  // A typed array sorts numerically without a comparison function.
  vals.sort();
  let u = 0;
  for (let i = 0; i < vals.length; i++) if (i === 0 || vals[i] !== vals[u - 1]) vals[u++] = vals[i];
  for (let i = 0; i < nums.length; i++) {
    if (kinds[i] !== NUM) continue;
    const v = nums[i];
    let lo = 0;
    let hi = u - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (vals[mid] < v) lo = mid + 1;
      else hi = mid;
    }
    out[i] = lo;
  }
}

// Kinds of key; 0 is none.
const NUM = 1;
const TEXT = 2;

/**
 * Whether most text keys differ: judged on up to 64 of them spread over the
 * list, more than half of them distinct.
 */
export function mostlyDistinct(texts: readonly (string | undefined)[], kinds: Uint8Array): boolean {
  const n = texts.length;
  const step = Math.max(1, Math.floor(n / 64));
  const seen = new Set<string>();
  let sampled = 0;
  for (let i = 0; i < n; i += step) {
    if (kinds[i] !== TEXT) continue;
    sampled++;
    seen.add(texts[i]!);
  }
  return sampled > 0 && seen.size * 2 > sampled;
}

/**
 * The rank of each row's key in the column's order: numbers numerically,
 * anything else as text, case aside, with digit runs as numbers,
 * keys that compare equal sharing a rank; -1 for a row without a key.
 */
function ranksOf<Row>(rows: readonly Row[], column: Column<Row>): Int32Array {
  let byColumn = rankCache.get(rows);
  const cached = byColumn?.get(column);
  if (cached) return cached;
  const read = sortReader(column);
  const n = rows.length;
  const kinds = new Uint8Array(n);
  const nums = new Float64Array(n);
  const texts: string[] = new Array<string>(n);
  let numCount = 0;
  let textCount = 0;
  for (let i = 0; i < n; i++) {
    const k = read(rows[i]);
    if (typeof k === 'number') {
      if (Number.isNaN(k)) continue;
      kinds[i] = NUM;
      nums[i] = k;
      numCount++;
    } else if (!missing(k)) {
      kinds[i] = TEXT;
      texts[i] = textSortKey(textOf(k));
      textCount++;
    }
  }
  const ranks = new Int32Array(n).fill(-1);
  // The texts are sort keys already; a number beside a text compares as its text.
  const keyOfValue = (v: string | number) => (typeof v === 'number' ? textSortKey(String(v)) : v);
  const compare = (a: string | number, b: string | number) => {
    if (typeof a === 'number' && typeof b === 'number') return a - b;
    const x = keyOfValue(a);
    const y = keyOfValue(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  if (textCount === 0) numericRanks(nums, kinds, numCount, ranks);
  else if (mostlyDistinct(texts, kinds)) {
    // Names, paths, versions: gathering the distinct keys first would save
    // few comparisons, so the rows are sorted as they are and equal
    // neighbours then share a rank.
    const keyOf = (i: number) => (kinds[i] === NUM ? nums[i] : texts[i]);
    let order: number[] = [];
    if (numCount === 0) {
      // The keys packed in one array, without the gaps of rows without a key.
      const at: number[] = [];
      const text: string[] = [];
      for (let i = 0; i < n; i++) {
        if (kinds[i] !== TEXT) continue;
        at.push(i);
        text.push(texts[i]!);
      }
      const by = at.map((_i, j) => j);
      by.sort((a, b) => (text[a] < text[b] ? -1 : text[a] > text[b] ? 1 : 0));
      order = by.map((j) => at[j]);
    } else {
      for (let i = 0; i < n; i++) if (kinds[i] !== 0) order.push(i);
      order.sort((a, b) => compare(keyOf(a), keyOf(b)));
    }
    let rank = 0;
    for (let j = 0; j < order.length; j++) {
      if (j > 0) {
        const a = keyOf(order[j - 1]);
        const b = keyOf(order[j]);
        if (a !== b && compare(a, b) !== 0) rank++;
      }
      ranks[order[j]] = rank;
    }
  } else {
    // Each distinct key is compared once, however many rows share it.
    const distinct = new Map<string | number, number>();
    for (let i = 0; i < n; i++) {
      if (kinds[i] === NUM) distinct.set(nums[i], -1);
      else if (kinds[i] === TEXT) distinct.set(texts[i], -1);
    }
    const keys = [...distinct.keys()];
    keys.sort(compare);
    let rank = 0;
    for (let j = 0; j < keys.length; j++) {
      if (j > 0 && compare(keys[j - 1], keys[j]) !== 0) rank++;
      distinct.set(keys[j], rank);
    }
    for (let i = 0; i < n; i++) {
      if (kinds[i] === NUM) ranks[i] = distinct.get(nums[i])!;
      else if (kinds[i] === TEXT) ranks[i] = distinct.get(texts[i])!;
    }
  }
  if (!byColumn) {
    byColumn = new WeakMap();
    rankCache.set(rows, byColumn);
  }
  byColumn.set(column, ranks);
  return ranks;
}

/**
 * The positions of `rows` sorted by the column's key; rows of equal keys keep
 * their order, and rows without a key come last, in both directions.
 */
export function sortIndices<Row>(rows: readonly Row[], column: Column<Row>, dir: 'asc' | 'desc'): number[] {
  const ranks = ranksOf(rows, column);
  const n = ranks.length;
  let top = -1;
  for (let i = 0; i < n; i++) if (ranks[i] > top) top = ranks[i];
  // A counting sort over the ranks: stable, and no comparison at all.
  const start = new Int32Array(top + 2);
  for (let i = 0; i < n; i++) if (ranks[i] >= 0) start[dir === 'asc' ? ranks[i] : top - ranks[i]]++;
  let at = 0;
  for (let r = 0; r <= top; r++) {
    const c = start[r];
    start[r] = at;
    at += c;
  }
  let missAt = at;
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) {
    const r = ranks[i];
    if (r < 0) out[missAt++] = i;
    else out[start[dir === 'asc' ? r : top - r]++] = i;
  }
  return out;
}

/**
 * Sorted by the column's key: numbers numerically, anything else as text,
 * case aside, with digit runs as numbers; rows without a key last in
 * both directions.
 */
export function sortRows<Row>(rows: readonly Row[], column: Column<Row> | undefined, dir: 'asc' | 'desc'): Row[] {
  if (!column) return [...rows];
  return sortIndices(rows, column, dir).map((i) => rows[i]);
}

/**
 * The positions shown, in order. A list whose order by the column is known,
 * or with no filter, is sorted whole (the order is kept for the next sort
 * change) and then filtered, which keeps the order; otherwise only the rows
 * the filter keeps are sorted.
 */
export function pipelineIndices<Row>(
  rows: readonly Row[],
  columns: readonly Column<Row>[],
  filter: string,
  sort: SortState | null,
): readonly number[] {
  const column = sort ? columns.find((c) => c.key === sort.key) : undefined;
  if (!column || !sort) return filterIndices(rows, columns, filter);
  if (filter === '' || rankCache.get(rows)?.has(column)) return filterIndices(rows, columns, filter, sortIndices(rows, column, sort.dir));
  const kept = filterIndices(rows, columns, filter);
  return sortIndices(
    kept.map((i) => rows[i]),
    column,
    sort.dir,
  ).map((j) => kept[j]);
}

export function pipeline<Row>(
  rows: readonly Row[],
  columns: readonly Column<Row>[],
  filter: string,
  sort: SortState | null,
): Row[] {
  return pipelineIndices(rows, columns, filter, sort).map((i) => rows[i]);
}

/** The header click: another column sorts descending; the sorted one toggles. */
export function nextSort(current: SortState | null, key: string): SortState {
  if (!current || current.key !== key) return { key, dir: 'desc' };
  return { key, dir: current.dir === 'desc' ? 'asc' : 'desc' };
}
