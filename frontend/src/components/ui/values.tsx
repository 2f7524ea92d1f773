import * as React from 'react';
import { cn } from '@/lib/utils';
import { keyLabel, labelText } from '@/lib/labels';

/** JSON text that never throws: elements, big integers and repeated objects get stand-ins. */
export function safeJson(value: unknown, indent?: number): string {
  const seen = new WeakSet<object>();
  try {
    const text = JSON.stringify(
      value,
      (_key, v: unknown) => {
        if (React.isValidElement(v)) return '[element]';
        if (typeof v === 'bigint') return v.toString();
        if (v !== null && typeof v === 'object') {
          if (seen.has(v)) return '[circular]';
          seen.add(v);
        }
        return v;
      },
      indent,
    );
    return text === undefined ? String(value) : text;
  } catch {
    try {
      return String(value);
    } catch {
      return Object.prototype.toString.call(value);
    }
  }
}

function listItem(v: unknown, key: number): React.ReactNode {
  if (React.isValidElement(v)) return <React.Fragment key={key}>{v}</React.Fragment>;
  if (v !== null && typeof v === 'object') return safeJson(v);
  return String(v);
}

/** How key-value grids show one value. */
export function formatValue(value: unknown): React.ReactNode {
  if (value === null || value === undefined || value === '') {
    return (
      <span className="text-muted-foreground" title="Not reported by this system">
        Not available
      </span>
    );
  }
  if (React.isValidElement(value)) return value;
  if (value === true) return 'Yes';
  if (value === false) return 'No';
  if (Array.isArray(value)) {
    if (value.length === 0) return '—';
    const parts = value.map(listItem);
    if (parts.every((p) => typeof p === 'string')) return parts.join(', ');
    return parts.flatMap((p, i) => (i === 0 ? [p] : [', ', p]));
  }
  if (typeof value === 'object') return <code className="break-all text-xs">{safeJson(value)}</code>;
  return String(value);
}

function termOf(label: React.ReactNode): React.ReactNode {
  return typeof label === 'string' ? labelText(label) : label;
}

export type KeyValueField<T = Record<string, unknown>> = [
  label: React.ReactNode,
  value: ((data: T) => unknown) | string | number | boolean | bigint | object | null | undefined,
  // Called with the field's value, whatever its type: a formatter of any parameter type fits.
  format?: (value: never) => React.ReactNode,
];

export interface KeyValueGridProps<T = Record<string, unknown>> {
  data?: T | null;
  fields?: KeyValueField<T>[];
  cols?: 1 | 2 | 3;
  className?: string;
}

/**
 * Every row but the last of its column has a bottom border. Rows fill the
 * grid row by row, so from the width where the grid has columns the last
 * `cols` rows each end a column.
 */
export function rowBorder(index: number, count: number, cols: 1 | 2 | 3): string {
  const lastInOneColumn = index === count - 1;
  const lastInColumns = cols > 1 && index >= count - cols;
  return cn(!lastInOneColumn && 'border-b border-border/60', lastInColumns && !lastInOneColumn && 'md:border-b-0');
}

export function KeyValueGrid<T = Record<string, unknown>>({ data, fields, cols = 2, className }: KeyValueGridProps<T>) {
  const rows: [React.ReactNode, unknown][] = fields
    ? fields.map(([label, get, format]) => {
        const raw = typeof get === 'function' ? (get as (d: T) => unknown)(data as T) : get;
        return [label, format && raw !== null && raw !== undefined ? format(raw as never) : raw];
      })
    : Object.entries((data ?? {}) as Record<string, unknown>).map(([k, v]) => [keyLabel(k), v]);

  return (
    <dl
      className={cn(
        'grid grid-cols-1 gap-x-8 text-[13px]',
        cols === 2 && 'md:grid-cols-2',
        cols === 3 && 'md:grid-cols-3',
        className,
      )}
    >
      {rows.map(([label, value], i) => (
        <div
          key={i}
          className={cn(
            'flex items-baseline justify-between gap-4 py-1.5',
            rowBorder(i, rows.length, cols),
          )}
        >
          <dt className="max-w-[45%] shrink-0 text-muted-foreground">{termOf(label)}</dt>
          <dd className="min-w-0 max-w-[65%] break-words text-right font-medium">{formatValue(value)}</dd>
        </div>
      ))}
    </dl>
  );
}

export function CodeBlock({ value, className }: { value: unknown; className?: string }) {
  const shown = typeof value === 'string' || React.isValidElement(value) ? value : safeJson(value, 2);
  return (
    <pre
      // It scrolls once the text is long: focusable, so the keys scroll it too.
      // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
      tabIndex={0}
      className={cn(
        'inset-panel max-h-[55vh] overflow-auto whitespace-pre-wrap break-words p-4 font-mono text-[11.5px] leading-relaxed',
        className,
      )}
    >
      {shown as React.ReactNode}
    </pre>
  );
}
