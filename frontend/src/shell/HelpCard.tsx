import * as React from 'react';
import { BookOpen, Gauge, Info, Lightbulb, MousePointerClick, ShieldAlert, X, type LucideIcon } from 'lucide-react';
import {
  findHelp,
  loadHelpTables,
  placeCard,
  wantsNativeMenu,
  type BandTone,
  type HelpEntry,
  type HelpTables,
} from '@/help/help';
import { useUiStore } from '@/lib/store';

interface OpenCard {
  help: HelpEntry;
  ctx: string;
  fallback: boolean;
  x: number;
  y: number;
}

const BAND_COLOUR: Record<BandTone, string> = {
  good: 'bg-success',
  warn: 'bg-warning',
  bad: 'bg-destructive',
  info: 'bg-primary',
};

const KIND_ICON: Partial<Record<HelpEntry['kind'], LucideIcon>> = { Metric: Gauge, Action: MousePointerClick };

// Keys that scroll the page: pressed outside the card they close it.
const SCROLL_KEYS = new Set(['PageUp', 'PageDown', 'Home', 'End', 'ArrowUp', 'ArrowDown', ' ']);

function Section({ icon: Icon, title, children }: { icon: LucideIcon; title: string; children: React.ReactNode }) {
  return (
    <section>
      <h3 className="mb-1 flex items-center gap-1.5 text-[11px] font-semibold uppercase tracking-[0.07em] text-muted-foreground">
        <Icon aria-hidden className="size-3.5" />
        {title}
      </h3>
      <div className="text-foreground/90">{children}</div>
    </section>
  );
}

/** The right-click help of the whole window; mounted once by the shell. */
export function HelpCard() {
  const page = useUiStore((s) => s.page);
  const navigate = useUiStore((s) => s.navigate);
  const [card, setCard] = React.useState<OpenCard | null>(null);
  const [pos, setPos] = React.useState<{ left: number; top: number } | null>(null);
  const root = React.useRef<HTMLDivElement>(null);
  const tables = React.useRef<HelpTables | null>(null);
  const pageRef = React.useRef(page);
  React.useEffect(() => {
    pageRef.current = page;
  }, [page]);

  const close = React.useCallback(() => {
    setCard(null);
    setPos(null);
  }, []);

  // The tables come in their own chunk: fetched once the window is idle, so a
  // right click finds them ready.
  React.useEffect(() => {
    let live = true;
    const fetch = () =>
      loadHelpTables().then(
        (t) => {
          if (live) tables.current = t;
        },
        () => {},
      );
    const idle = window.requestIdleCallback?.(fetch, { timeout: 3000 });
    const timer = idle === undefined ? window.setTimeout(fetch, 1000) : undefined;
    return () => {
      live = false;
      if (idle !== undefined) window.cancelIdleCallback?.(idle);
      if (timer !== undefined) window.clearTimeout(timer);
    };
  }, []);

  React.useEffect(() => {
    const inCard = (t: EventTarget | null) => t instanceof Node && !!root.current?.contains(t);
    const open = (t: HelpTables, target: Element | null, e: MouseEvent) => {
      const found = findHelp(target, t, pageRef.current);
      const help = found.entry ?? t.guide(pageRef.current);
      if (!help) {
        close();
        return;
      }
      const box = target?.getBoundingClientRect();
      const fromPointer = e.clientX !== 0 || e.clientY !== 0;
      const x = fromPointer ? e.clientX : box ? box.left + 8 : window.innerWidth / 2;
      const y = fromPointer ? e.clientY : box ? box.bottom + 4 : window.innerHeight / 3;
      setPos(null);
      setCard({ help, ctx: found.ctx, fallback: !found.entry, x, y });
    };
    const onContextMenu = (e: MouseEvent) => {
      const target = e.target instanceof Element ? e.target : e.target instanceof Node ? e.target.parentElement : null;
      if (wantsNativeMenu(target, window.getSelection()?.toString() ?? '')) return;
      e.preventDefault();
      if (inCard(target)) return;
      if (tables.current) open(tables.current, target, e);
      else
        void loadHelpTables().then(
          (t) => {
            tables.current = t;
            open(t, target, e);
          },
          () => {},
        );
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' || (SCROLL_KEYS.has(e.key) && !inCard(e.target))) close();
    };
    const outside = (e: Event) => {
      if (!inCard(e.target)) close();
    };
    window.addEventListener('contextmenu', onContextMenu);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('mousedown', outside, true);
    window.addEventListener('wheel', outside, { passive: true, capture: true });
    window.addEventListener('touchmove', outside, { passive: true, capture: true });
    window.addEventListener('resize', close);
    return () => {
      window.removeEventListener('contextmenu', onContextMenu);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('mousedown', outside, true);
      window.removeEventListener('wheel', outside, true);
      window.removeEventListener('touchmove', outside, true);
      window.removeEventListener('resize', close);
    };
  }, [close]);

  // A new page closes the card.
  React.useEffect(
    () =>
      useUiStore.subscribe((s, before) => {
        if (s.page !== before.page) close();
      }),
    [close],
  );

  React.useLayoutEffect(() => {
    const el = root.current;
    if (!card || !el) return;
    // Layout sizes: the fade-in's scale must not shrink what is measured.
    setPos(
      placeCard({ x: card.x, y: card.y }, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }),
    );
  }, [card]);

  // Once placed (and so visible): a hidden element takes no focus.
  React.useEffect(() => {
    if (pos) root.current?.focus({ preventScroll: true });
  }, [pos]);

  if (!card) return null;
  const { help, ctx, fallback } = card;
  const KindIcon = KIND_ICON[help.kind] ?? BookOpen;
  const showFallback = fallback && ctx !== '';
  const range = help.range ?? [];

  return (
    <div
      ref={root}
      data-help-card=""
      role="dialog"
      aria-label={`Help: ${help.title}`}
      tabIndex={-1}
      style={{ left: pos?.left ?? card.x + 10, top: pos?.top ?? card.y + 10, visibility: pos ? 'visible' : 'hidden' }}
      className="animate-in fixed z-[70] flex w-[min(380px,calc(100vw-24px))] flex-col overflow-hidden rounded-[20px] border border-border/70 bg-card text-card-foreground shadow-sm outline-none"
    >
      <div className="flex items-start gap-3 border-b border-border/60 bg-muted/50 px-5 py-4">
        <span className="help-icon-tile flex size-9 shrink-0 items-center justify-center rounded-xl">
          <KindIcon aria-hidden size={18} />
        </span>
        <div className="min-w-0 flex-1">
          <div className="text-[10.5px] font-semibold uppercase tracking-[0.08em] text-muted-foreground">
            {help.kind}
            {showFallback && ' · page help'}
          </div>
          <h2 className="truncate text-[15px] font-semibold leading-tight">{help.title}</h2>
          {showFallback && (
            <p className="mt-1 text-xs text-muted-foreground" title={ctx}>
              No specific help for “{ctx.slice(0, 40)}” — showing this page’s guide
            </p>
          )}
        </div>
        <button
          type="button"
          aria-label="Close help"
          onClick={close}
          className="flex size-8 shrink-0 items-center justify-center rounded-full text-muted-foreground hover:bg-accent hover:text-foreground"
        >
          <X aria-hidden className="size-4" />
        </button>
      </div>
      <div className="flex max-h-[60vh] flex-col gap-4 overflow-y-auto px-5 py-4 text-[13px] leading-relaxed">
        <Section icon={Info} title="What it is">
          {help.what}
        </Section>
        {help.why && (
          <Section icon={Lightbulb} title="Why it matters">
            {help.why}
          </Section>
        )}
        {range.length > 0 && (
          <Section icon={Gauge} title="Normal range">
            <div aria-hidden className="mb-2 flex h-1.5 overflow-hidden rounded-full">
              {range.map((b) => (
                <span key={b.label} className={`flex-1 ${BAND_COLOUR[b.tone]}`} />
              ))}
            </div>
            <ul className="flex flex-col gap-1.5">
              {range.map((b) => (
                <li key={b.label} className="flex items-baseline gap-2">
                  <span aria-hidden className={`size-2 shrink-0 translate-y-[-1px] rounded-full ${BAND_COLOUR[b.tone]}`} />
                  <span>
                    <span className="font-medium">{b.label}:</span> {b.text}
                  </span>
                </li>
              ))}
            </ul>
          </Section>
        )}
        {help.how && (
          <Section icon={BookOpen} title="How to use it">
            {help.how}
          </Section>
        )}
        {help.caution && (
          <div className="help-caution flex items-start gap-2 rounded-xl px-3 py-2.5">
            <ShieldAlert aria-hidden className="mt-0.5 size-4 shrink-0" />
            <span>{help.caution}</span>
          </div>
        )}
      </div>
      <div className="flex items-center justify-between gap-3 border-t border-border/60 px-5 py-2.5 text-[11px] text-muted-foreground">
        <span>Right-click anything for help · Esc to close</span>
        <button
          type="button"
          className="font-medium text-primary-ink hover:underline"
          onClick={() => {
            close();
            navigate('about');
          }}
        >
          All help
        </button>
      </div>
    </div>
  );
}
