import * as React from 'react';
import { useIsFetching } from '@tanstack/react-query';
import { useShallow } from 'zustand/react/shallow';
import { Bell, ListChecks, Menu, Moon, Search, Sun } from 'lucide-react';
import { Spinner } from '@/components/ui/spinner';
import { formatAgo } from '@/lib/format';
import { translate } from '@/lib/i18n';
import { navEntry } from '@/lib/pages';
import { useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { finiteOrNull, memberOf } from '@/lib/text';
import type { MetricsSample, Task } from '@/lib/types';
import { cn } from '@/lib/utils';
import { unreadOf } from './Sidebar';

export const STALE_AFTER_MS = 15_000;
export const CLOCK_TICK_MS = 5_000;

export type Theme = 'light' | 'dark';

export function runningCount(tasks: Map<string, Task>): number {
  let n = 0;
  for (const t of tasks.values()) if (t && t.status === 'running') n += 1;
  return n;
}

export function isStaleStrip(lastMetricAt: number, now: number): boolean {
  return lastMetricAt > 0 && now - lastMetricAt > STALE_AFTER_MS;
}

export function bubbleText(count: number): string {
  return count > 99 ? '99+' : String(count);
}

/** The live figures of one sample; colours are judged before rounding. */
export interface StripFigure {
  label: string;
  value: string;
  tone: string;
}

export function stripFigures(sample: MetricsSample | null): StripFigure[] {
  if (!sample || typeof sample !== 'object') return [];
  const out: StripFigure[] = [];
  const cpu = finiteOrNull(sample.cpu);
  if (cpu !== null) out.push({ label: 'CPU', value: `${Math.round(cpu)}%`, tone: cpu > 90 ? 'text-destructive' : '' });
  const used = finiteOrNull(sample.mem_used);
  const total = finiteOrNull(sample.mem_total);
  if (used !== null && total !== null && total > 0) {
    const pct = (used / total) * 100;
    out.push({ label: 'RAM', value: `${Math.round(pct)}%`, tone: pct > 90 ? 'text-destructive' : '' });
  }
  const temp = finiteOrNull(sample.cpu_temp);
  if (temp !== null) {
    out.push({
      label: 'Temp',
      value: `${Math.round(temp)}°C`,
      tone: temp > 85 ? 'text-destructive' : temp > 75 ? 'text-warning' : '',
    });
  }
  const battery = sample.battery;
  const percent = finiteOrNull(memberOf(battery, 'percent'));
  if (battery && typeof battery === 'object' && memberOf(battery, 'present') === true && percent !== null) {
    const charging = memberOf(battery, 'status') === 'Charging';
    out.push({ label: charging ? 'Charging' : 'Battery', value: `${Math.round(percent)}%`, tone: '' });
  }
  return out;
}

/** What the strip says of the stream at a moment: stale or not, and its tooltip. */
export interface StripStatus {
  stale: boolean;
  tooltip: string;
}

export function stripStatus(hasSample: boolean, lastMetricAt: number, now: number): StripStatus {
  // A sample newer than the last tick counts from its own arrival.
  const at = Math.max(now, lastMetricAt);
  const stale = isStaleStrip(lastMetricAt, at);
  const age = formatAgo(lastMetricAt, at);
  const tooltip = stale
    ? `Last live update ${age} — the metrics stream may have stopped`
    : hasSample
      ? `Live system metrics · updated ${age}`
      : 'Connecting to live metrics…';
  return { stale, tooltip };
}

function currentStatus(): StripStatus {
  const s = useUiStore.getState();
  return stripStatus(s.metrics !== null && s.lastMetricAt > 0, s.lastMetricAt, Date.now());
}

/**
 * The strip's state and tooltip, looked at on every sample and every clock
 * tick; the strip draws again only when one of them reads differently, not
 * on every sample (an idle window spends its time on exactly that).
 */
function useStripStatus(): StripStatus {
  const [status, setStatus] = React.useState(currentStatus);
  // The status last handed to React: an equal one is not handed again at all
  // (React may still render once for an equal state).
  const last = React.useRef(status);
  React.useEffect(() => {
    const look = () => {
      const next = currentStatus();
      if (next.stale === last.current.stale && next.tooltip === last.current.tooltip) return;
      last.current = next;
      setStatus(next);
    };
    look();
    const off = useUiStore.subscribe((s, before) => {
      if (s.lastMetricAt !== before.lastMetricAt || s.metrics !== before.metrics) look();
    });
    const id = setInterval(look, CLOCK_TICK_MS);
    return () => {
      off();
      clearInterval(id);
    };
  }, []);
  return status;
}

/** The figures' texts in a row (label, value, tone, label, ...): compared item by item, equal rows draw nothing again. */
function shownTexts(s: { metrics: MetricsSample | null; lastMetricAt: number }): string[] {
  return s.metrics !== null && s.lastMetricAt > 0 ? stripFigures(s.metrics).flatMap((f) => [f.label, f.value, f.tone]) : [];
}

/** One label-value pair: drawn again only when its own text or colour changes, not on every sample. */
const StripPair = React.memo(function StripPair({ label, value, tone }: StripFigure) {
  return (
    <span className="flex items-baseline gap-1.5 border-l border-border/70 pl-3">
      <span className="text-[10px] uppercase tracking-[0.08em] text-muted-foreground">{label}</span>
      {/* A fixed width: the search box beside the strip must not move as a figure grows a digit. */}
      <span className={cn('inline-block min-w-[4ch] text-right font-semibold tabular-nums', tone)}>{value}</span>
    </span>
  );
});

function LiveStrip() {
  const texts = useUiStore(useShallow(shownTexts));
  const has = useUiStore((s) => s.metrics !== null && s.lastMetricAt > 0);
  const { stale, tooltip } = useStripStatus();
  const figures = React.useMemo<StripFigure[]>(() => {
    const out: StripFigure[] = [];
    for (let i = 0; i + 2 < texts.length; i += 3) out.push({ label: texts[i], value: texts[i + 1], tone: texts[i + 2] });
    return out;
  }, [texts]);
  return (
    <div
      title={tooltip}
      data-testid="live-strip"
      className="hidden items-center gap-3 rounded-full border border-border/70 bg-card px-3.5 py-1.5 text-xs shadow-soft xl:flex"
    >
      <span className="flex items-center gap-1.5">
        {/* A still dot: a pulse that never ends keeps the compositor busy while the window idles. */}
        <span aria-hidden className="relative flex size-2">
          <span
            className={cn(
              'relative inline-flex size-2 rounded-full',
              stale ? 'bg-warning' : has ? 'bg-success' : 'bg-muted-foreground/50',
            )}
          />
        </span>
        <span className={cn('inline-block min-w-[5ch] font-medium', stale && 'text-warning')}>{stale ? 'Stale' : 'Live'}</span>
      </span>
      {has ? (
        figures.map((f) => <StripPair key={f.label} label={f.label} value={f.value} tone={f.tone} />)
      ) : (
        <span className="border-l border-border/70 pl-3 text-muted-foreground">Connecting…</span>
      )}
    </div>
  );
}

const roundButton =
  'relative inline-flex size-11 shrink-0 items-center justify-center rounded-full border border-border/70 bg-card text-foreground/80 shadow-soft transition-colors hover:bg-accent hover:text-foreground';

function Bubble({ children, tone = 'bg-primary text-primary-foreground' }: { children: React.ReactNode; tone?: string }) {
  return (
    <span
      aria-hidden
      className={cn(
        'absolute -right-1 -top-1 min-w-[18px] rounded-full px-1 py-0.5 text-center text-[10px] font-semibold leading-none',
        tone,
      )}
    >
      {children}
    </span>
  );
}

export interface HeaderProps {
  theme: Theme;
  setTheme: (theme: Theme) => void;
}

export function Header({ theme, setTheme }: HeaderProps) {
  const page = useUiStore((s) => s.page);
  const tasks = useUiStore((s) => s.tasks);
  const setTaskDrawer = useUiStore((s) => s.setTaskDrawer);
  const navigate = useUiStore((s) => s.navigate);
  const setMobileNav = useUiStore((s) => s.setMobileNav);
  const setPalette = useUiStore((s) => s.setPalette);
  const fetching = useIsFetching() > 0;
  const alerts = useModuleQuery('alerts.list', null, { live: true, refresh: 30 });
  const unread = alerts.isError ? 0 : unreadOf(alerts.data);
  const running = runningCount(tasks);
  const entry = navEntry(page);

  return (
    // A solid background: a blurred one is drawn again whenever anything changes below it.
    // Size and layout contained: a figure of the strip that changes width lays
    // out the header alone; laid out from the window's root, without a
    // compositor, it repainted the whole window every sample.
    <header className="sticky top-0 z-30 flex h-[76px] shrink-0 items-center gap-3 border-b border-border/70 bg-background px-4 [contain:size_layout] sm:px-6">
      <button type="button" aria-label="Open navigation" className={cn(roundButton, 'lg:hidden')} onClick={() => setMobileNav(true)}>
        <Menu aria-hidden className="size-[18px]" />
      </button>
      <div className="min-w-0 flex-1">
        <div className="eyebrow truncate">{entry ? entry.group : 'Zerlap Orvan'}</div>
        <div className="flex items-center gap-2">
          <span className="truncate text-[17px] font-semibold" data-testid="page-title">
            {entry ? translate(`nav.${entry.id}`, entry.label) : ''}
          </span>
          {fetching && <Spinner size={14} label="Loading data" />}
        </div>
      </div>
      <button
        type="button"
        aria-label="Search modules (Ctrl+K)"
        onClick={() => setPalette(true)}
        className="hidden h-11 w-full max-w-[22rem] items-center gap-2 rounded-full border border-border/70 bg-card px-4 text-[13px] shadow-soft hover:bg-accent md:flex"
      >
        <Search aria-hidden className="size-4 text-muted-foreground" />
        {/* What the eye reads, drawn by the style sheet: the button's own name,
            "Search modules (Ctrl+K)", is what assistive technology reads. */}
        <span
          aria-hidden
          data-text="Search modules, settings…"
          className="flex-1 truncate text-left text-muted-foreground before:content-[attr(data-text)]"
        />
        <kbd
          aria-hidden
          data-text="Ctrl K"
          className="rounded-md border border-border px-1.5 py-0.5 text-[10.5px] text-muted-foreground before:content-[attr(data-text)]"
        />
      </button>
      <LiveStrip />
      <div className="flex items-center gap-2">
        <button type="button" aria-label="Search modules" className={cn(roundButton, 'md:hidden')} onClick={() => setPalette(true)}>
          <Search aria-hidden className="size-[18px]" />
        </button>
        <button type="button" aria-label={`Tasks: ${running} running`} className={roundButton} onClick={() => setTaskDrawer(true)}>
          {running > 0 ? <Spinner size={18} label="Tasks running" /> : <ListChecks aria-hidden className="size-[18px]" />}
          {running > 0 && <Bubble>{running}</Bubble>}
        </button>
        <button type="button" aria-label={`Alerts: ${unread} unread`} className={roundButton} onClick={() => navigate('alerts')}>
          <Bell aria-hidden className="size-[18px]" />
          {unread > 0 && (
            <Bubble tone="bg-destructive text-destructive-foreground">
              <span data-testid="alerts-bubble">{bubbleText(unread)}</span>
            </Bubble>
          )}
        </button>
        <button
          type="button"
          aria-label="Toggle dark mode"
          className={roundButton}
          onClick={() => setTheme(theme === 'dark' ? 'light' : 'dark')}
        >
          {theme === 'dark' ? <Sun aria-hidden className="size-[18px]" /> : <Moon aria-hidden className="size-[18px]" />}
        </button>
      </div>
    </header>
  );
}
