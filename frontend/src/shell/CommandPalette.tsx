import * as React from 'react';
import { Dialog as DialogPrimitive } from 'radix-ui';
import { CornerDownLeft, Search, X } from 'lucide-react';
import { translate } from '@/lib/i18n';
import { NAV_TABLE, type PageEntry } from '@/lib/pages';
import { useUiStore } from '@/lib/store';
import { cn } from '@/lib/utils';
import { BrandMark } from './brand';

export interface PaletteRow extends PageEntry {
  /** The translated label. */
  text: string;
}

export function paletteRows(table: readonly PageEntry[] = NAV_TABLE): PaletteRow[] {
  return table.map((p) => ({ ...p, text: translate(`nav.${p.id}`, p.label) }));
}

/** Rows whose label, group and identifier contain the trimmed query, any case; table order kept. */
export function filterRows(rows: readonly PaletteRow[], query: string): PaletteRow[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...rows];
  return rows.filter((r) => `${r.text} ${r.group} ${r.id}`.toLowerCase().includes(q));
}

/** The label split round the first case-insensitive occurrence of the query. */
export function highlightParts(label: string, query: string): [string, string, string] | null {
  const q = query.trim().toLowerCase();
  if (q === '') return null;
  const at = label.toLowerCase().indexOf(q);
  if (at < 0) return null;
  return [label.slice(0, at), label.slice(at, at + q.length), label.slice(at + q.length)];
}

const ROWS = paletteRows();

/** The palette; Ctrl+K is listened for by the shell, which loads this with its first opening. */
export function CommandPalette() {
  const open = useUiStore((s) => s.palette);
  const setPalette = useUiStore((s) => s.setPalette);

  return (
    <DialogPrimitive.Root open={open} onOpenChange={setPalette}>
      <DialogPrimitive.Portal>
        {/* Mounted afresh on every opening: the query and the selection start empty. */}
        {open && <PalettePanel close={() => setPalette(false)} />}
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

function PalettePanel({ close }: { close: () => void }) {
  const page = useUiStore((s) => s.page);
  const navigate = useUiStore((s) => s.navigate);
  const [query, setQuery] = React.useState('');
  const [selected, setSelected] = React.useState(0);
  const input = React.useRef<HTMLInputElement>(null);
  const matches = filterRows(ROWS, query);
  const current = matches[Math.min(selected, matches.length - 1)];

  React.useEffect(() => {
    const t = setTimeout(() => input.current?.focus(), 10);
    return () => clearTimeout(t);
  }, []);

  React.useEffect(() => {
    if (current) document.getElementById(`pal-${current.id}`)?.scrollIntoView({ block: 'nearest' });
  }, [current]);

  const choose = (row: PaletteRow | undefined) => {
    if (!row) return;
    navigate(row.id);
    close();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    const n = matches.length;
    const down = e.key === 'ArrowDown' || (e.key === 'Tab' && !e.shiftKey);
    const up = e.key === 'ArrowUp' || (e.key === 'Tab' && e.shiftKey);
    if (down || up) {
      e.preventDefault();
      if (n > 0) setSelected((i) => (Math.min(i, n - 1) + (down ? 1 : n - 1)) % n);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      choose(current);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      close();
    }
  };

  // Rows under their group's heading, a new heading wherever the group changes.
  const sections: { group: string; rows: PaletteRow[] }[] = [];
  for (const r of matches) {
    const last = sections[sections.length - 1];
    if (last && last.group === r.group) last.rows.push(r);
    else sections.push({ group: r.group, rows: [r] });
  }
  let index = -1;

  return (
    <>
      <DialogPrimitive.Overlay className="fixed inset-0 z-[60] bg-slate-950/45" />
      <DialogPrimitive.Content
        aria-label="Jump to module"
        aria-describedby={undefined}
        onOpenAutoFocus={(e) => e.preventDefault()}
        className="fixed left-1/2 top-[11vh] z-[60] flex w-[calc(100%-2rem)] max-w-[36rem] -translate-x-1/2 flex-col overflow-hidden rounded-[22px] border border-border bg-card text-card-foreground shadow-palette"
      >
        <DialogPrimitive.Title className="sr-only">Jump to module</DialogPrimitive.Title>
        <div data-focus-box="inset" className="flex items-center gap-3 border-b border-border/70 px-4">
          <Search aria-hidden className="size-[18px] text-muted-foreground" />
          <input
            ref={input}
            role="combobox"
            aria-label="Search modules"
            aria-expanded
            aria-controls="palette-list"
            aria-autocomplete="list"
            aria-activedescendant={current ? `pal-${current.id}` : undefined}
            placeholder="Jump to a module…"
            autoComplete="off"
            spellCheck={false}
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
            onKeyDown={onKeyDown}
            className="h-14 min-w-0 flex-1 bg-transparent text-[15px] placeholder:text-muted-foreground"
          />
          {query ? (
            <button
              type="button"
              aria-label="Clear search"
              className="inline-flex size-8 items-center justify-center rounded-full text-muted-foreground hover:bg-accent"
              onClick={() => {
                setQuery('');
                setSelected(0);
                input.current?.focus();
              }}
            >
              <X aria-hidden className="size-4" />
            </button>
          ) : (
            <kbd className="rounded-md border border-border px-1.5 py-0.5 text-[10.5px] text-muted-foreground">Esc</kbd>
          )}
        </div>
        <div id="palette-list" role="listbox" aria-label="Modules" className="max-h-[min(56vh,480px)] overflow-y-auto p-2">
          {matches.length === 0 ? (
            <div className="flex flex-col items-center gap-2 px-6 py-10 text-center">
              <Search aria-hidden className="size-8 text-muted-foreground/40" />
              <p className="text-[14px] font-medium">No modules match “{query}”</p>
              <p className="text-[12.5px] text-muted-foreground">Try a different word, like “disk” or “network”.</p>
            </div>
          ) : (
            sections.map((sec) => (
              <div key={sec.group} role="group" aria-label={sec.group}>
                <div className="sticky top-0 z-10 bg-card px-2.5 pb-1 pt-2 text-[10.5px] font-semibold uppercase tracking-[0.1em] text-muted-foreground">
                  {sec.group}
                </div>
                {sec.rows.map((r) => {
                  index += 1;
                  const i = index;
                  const isSelected = current?.id === r.id;
                  const Icon = r.icon;
                  const parts = highlightParts(r.text, query);
                  return (
                    <div
                      key={r.id}
                      id={`pal-${r.id}`}
                      role="option"
                      aria-selected={isSelected}
                      tabIndex={-1}
                      onMouseMove={() => setSelected(i)}
                      onClick={() => choose(r)}
                      onKeyDown={(e) => e.key === 'Enter' && choose(r)}
                      className={cn(
                        'relative flex h-11 cursor-pointer items-center gap-3 rounded-xl px-2.5 text-[13.5px]',
                        isSelected && 'bg-accent font-medium',
                      )}
                    >
                      {isSelected && (
                        <span
                          aria-hidden
                          className="absolute inset-y-2 left-0 w-[3px] rounded-full bg-gradient-to-b from-[#22D3EE] to-[#8B5CF6]"
                        />
                      )}
                      <span className="flex size-7 items-center justify-center rounded-lg bg-muted">
                        <Icon aria-hidden className="size-4 text-muted-foreground" />
                      </span>
                      <span className="min-w-0 flex-1 truncate">
                        {parts ? (
                          <>
                            {parts[0]}
                            <mark className="rounded bg-brand-sky/30 px-0.5 text-current">{parts[1]}</mark>
                            {parts[2]}
                          </>
                        ) : (
                          r.text
                        )}
                      </span>
                      {r.id === page && (
                        <span className="rounded-full border border-border px-2 py-0.5 text-[10.5px] text-muted-foreground">
                          Current
                        </span>
                      )}
                      {isSelected && (
                        <span className="flex items-center gap-1 text-[11px] text-muted-foreground">
                          Open <CornerDownLeft aria-hidden className="size-3.5" />
                        </span>
                      )}
                    </div>
                  );
                })}
              </div>
            ))
          )}
        </div>
        <div className="flex items-center gap-4 border-t border-border/70 px-4 py-2.5 text-[11px] text-muted-foreground">
          <span className="hidden items-center gap-4 sm:flex">
            <span>
              <kbd className="rounded border border-border px-1">↑</kbd> <kbd className="rounded border border-border px-1">↓</kbd>{' '}
              Navigate
            </span>
            <span>
              <kbd className="rounded border border-border px-1">↵</kbd> Open
            </span>
            <span>
              <kbd className="rounded border border-border px-1">Esc</kbd> Close
            </span>
          </span>
          <span className="ml-auto flex items-center gap-2">
            <span className="flex size-5 items-center justify-center rounded-md bg-brand-navy">
              <BrandMark className="size-3.5 text-brand-cyan" />
            </span>
            {matches.length === 1 ? '1 module' : `${matches.length} modules`}
          </span>
        </div>
      </DialogPrimitive.Content>
    </>
  );
}
