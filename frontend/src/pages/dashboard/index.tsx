import * as React from 'react';
import { Activity, BatteryMedium, Cpu, HardDrive, LayoutDashboard, MemoryStick, Network, Pencil } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Select } from '@/components/ui/select';
import { formatAgo, formatDuration, formatPercent, formatBytes, formatRate, DASH } from '@/lib/format';
import { runQuery } from '@/lib/bridge';
import { isWindows } from '@/lib/pages';
import { useModuleQuery } from '@/lib/query';
import { useUiStore, type MetricPoint, type UiState } from '@/lib/store';
import { finiteOrNull, textOf } from '@/lib/text';
import type { Prefs } from '@/lib/types';
import { cn } from '@/lib/utils';
import { isStaleStrip, CLOCK_TICK_MS } from '@/shell/Header';
import { notify } from '@/shared/notify';
import { LiveText, LiveZone } from '@/shared/live';
import { PageHeader } from '@/shared/page-header';
import {
  cpuSubLine,
  greeting,
  healthPill,
  intervalChoices,
  isLayout,
  layoutOf,
  LAYOUTS,
  machineLine,
  MONITOR_CHOICES,
  REFRESH_CHOICES,
  share,
  shareText,
  storedInterval,
  systemDiskTile,
  workingWidgets,
  type Layout,
  type Pill,
  type Widget,
} from './dashboard';
import { Sparkline } from './sparkline';
import { WidgetEditor, WidgetGrid } from './widgets';

/** Saves a partial preferences object and keeps the complete reply; the caller handles a failure. */
async function savePrefs(prefs: Partial<Prefs>): Promise<void> {
  const saved = await runQuery<unknown>('app.save_prefs', { prefs });
  const data = saved !== null && typeof saved === 'object' && 'data' in saved ? (saved as { data: unknown }).data : saved;
  if (data && typeof data === 'object') useUiStore.getState().setPrefs(data as Prefs);
}

/** The dashboard object with its widgets (and layout, when given) replaced, saved whole. */
export async function saveDashboard(current: unknown, widgets: Widget[], layout?: Layout): Promise<void> {
  const base = current !== null && typeof current === 'object' ? (current as Record<string, unknown>) : {};
  const dashboard: Record<string, unknown> = { ...base, widgets };
  if (layout !== undefined) dashboard.layout = layout;
  try {
    await savePrefs({ dashboard });
  } catch (e) {
    notify.error(e, 'Dashboard layout not saved');
  }
}

function useNow(): number {
  const [now, setNow] = React.useState(() => Date.now());
  React.useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    return () => clearInterval(id);
  }, []);
  return now;
}

const PILL_TONE: Record<Pill['tone'], string> = {
  muted: 'bg-muted text-muted-foreground',
  success: 'bg-success/11 text-success',
  warning: 'bg-[#FDE9D3] text-[#9A4A06] dark:bg-[#3a2410] dark:text-[#FFB27A]',
  neutral: 'bg-card text-foreground border border-border',
};

const DOT_TONE: Record<Pill['tone'], string> = {
  muted: 'bg-muted-foreground/60',
  success: 'bg-success',
  warning: 'bg-[#9A4A06] dark:bg-[#FFB27A]',
  neutral: 'bg-muted-foreground',
};

function Greeting() {
  const overview = useModuleQuery('system.overview');
  const summary = useModuleQuery('system.summary', null, { live: true, refresh: 60 });
  const o = overview.isError ? undefined : overview.data ?? undefined;
  const pill = healthPill(summary.data ?? undefined, summary.availability?.status, summary.isError && !summary.data);
  const host = textOf(o?.hostname) || 'This computer';
  const machine = machineLine(o);
  return (
    <div className="surface mb-6 flex flex-col gap-4 px-6 py-5 md:flex-row md:items-center md:justify-between">
      <div className="min-w-0">
        <p className="text-[13px] text-muted-foreground">{greeting(new Date().getHours(), o?.user)}</p>
        <h2 className="text-[20px] font-semibold" data-testid="dashboard-host">
          {host}
          {machine && <span className="font-normal text-muted-foreground">{` · ${machine}`}</span>}
        </h2>
        <p className="text-xs text-muted-foreground" data-testid="dashboard-os-line">
          {[textOf(o?.os), `Kernel ${textOf(o?.kernel) || DASH}`, `Up ${formatDuration(o?.uptime_secs)}`].join(' · ')}
        </p>
      </div>
      <span
        data-testid="health-pill"
        title={summary.availability?.reason}
        className={cn('inline-flex items-center gap-2 self-start rounded-full px-3.5 py-1.5 text-[13px] font-medium md:self-center', PILL_TONE[pill.tone])}
      >
        <span aria-hidden className={cn('size-2 rounded-full', DOT_TONE[pill.tone])} />
        {pill.text}
      </span>
    </div>
  );
}

type Live<T> = (s: UiState) => T;
const sample = (s: UiState) => s.metrics;
const trendOf = (pick: (p: MetricPoint) => number | null) => (s: UiState) => s.series.slice(-60).map(pick);

interface TileProps {
  label: string;
  value: Live<string>;
  sub: Live<string>;
  red: Live<boolean>;
  icon: React.ComponentType<{ className?: string; 'aria-hidden'?: boolean }>;
  color: string;
  trend: Live<(number | null)[]>;
  max?: number;
}

/** A figure of the live samples: its texts and its trend follow the store by themselves. */
function Tile({ label, value, sub, red, icon: Icon, color, trend, max }: TileProps) {
  return (
    <div className="surface px-5 py-4" data-help={label} data-testid={`tile-${label}`}>
      <div className="flex items-center gap-2">
        <span className="eyebrow flex-1 truncate">{label}</span>
        <Icon aria-hidden className="size-4 text-muted-foreground/70" />
      </div>
      <LiveText
        className="mt-1.5 block text-[24px] font-semibold leading-none tabular-nums"
        text={value}
        tone={(s) => (red(s) ? 'text-destructive' : '')}
        testId="tile-value"
      />
      <div className="mt-2 h-12">
        <Sparkline values={trend} color={color} max={max} />
      </div>
      <LiveText className="mt-1 block truncate text-xs text-muted-foreground" text={sub} titled />
    </div>
  );
}

const CPU_TILE: Omit<TileProps, 'label' | 'icon'> = {
  value: (s) => (s.metrics ? formatPercent(finiteOrNull(s.metrics.cpu)) : DASH),
  sub: (s) => cpuSubLine(s.metrics),
  red: (s) => (finiteOrNull(s.metrics?.cpu) ?? 0) > 90,
  color: '#005A9C',
  trend: trendOf((p) => p.cpu),
  max: 100,
};

const MEMORY_TILE: Omit<TileProps, 'label' | 'icon'> = {
  value: (s) => (s.metrics ? shareText(s.metrics.mem_used, s.metrics.mem_total) : DASH),
  sub: (s) => {
    const m = sample(s);
    return m ? `${formatBytes(m.mem_used)} of ${formatBytes(m.mem_total)} · ${formatBytes(m.mem_available)} available` : '';
  },
  red: () => false,
  color: '#60C1E5',
  trend: trendOf((p) => share(p.mem, p.memTotal)),
  max: 100,
};

const BATTERY_TILE: Omit<TileProps, 'label' | 'icon'> = {
  value: (s) => formatPercent(s.metrics?.battery?.percent),
  sub: (s) => {
    const b = s.metrics?.battery;
    const w = finiteOrNull(b?.power_w);
    return `${textOf(b?.status)}${w !== null ? ` · ${w.toFixed(1)} W` : ''}`;
  },
  red: (s) => (finiteOrNull(s.metrics?.battery?.percent) ?? 100) < 15,
  color: '#60C1E5',
  trend: trendOf((p) => p.batW),
};

const NETWORK_TILE: Omit<TileProps, 'label' | 'icon'> = {
  value: (s) => (s.metrics ? formatRate(s.metrics.net_rx_bps) : DASH),
  sub: (s) => (s.metrics ? `↓ ${formatRate(s.metrics.net_rx_bps)} · ↑ ${formatRate(s.metrics.net_tx_bps)}` : ''),
  red: () => false,
  color: '#005A9C',
  trend: trendOf((p) => p.rx),
};

const DISK_TREND = trendOf((p) => (p.rd ?? 0) + (p.wr ?? 0));
const NEVER_RED = () => false;

/**
 * The four figures. This renders only when a reply of its queries comes or
 * the battery comes or goes; each sample updates the tiles' texts and trends
 * by themselves.
 */
function Tiles() {
  const battery = useUiStore((s) => s.metrics?.battery?.present === true);
  const usage = useModuleQuery('storage.usage', null, { live: true, refresh: 60 });
  const summary = useModuleQuery('system.summary', null, { live: true, refresh: 60 });
  const disk = systemDiskTile(
    usage.isError ? undefined : usage.data,
    usage.isPending,
    usage.isError ? usage.error?.message : usage.availability?.reason,
  );
  const diskValue = React.useCallback(() => disk.value, [disk.value]);
  const diskSub = React.useCallback(() => disk.sub, [disk.sub]);
  return (
    <>
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 xl:grid-cols-4">
        <Tile label="CPU usage" icon={Cpu} {...CPU_TILE} />
        <Tile label="Memory" icon={MemoryStick} {...MEMORY_TILE} />
        <Tile label="System disk" value={diskValue} sub={diskSub} red={NEVER_RED} icon={HardDrive} color="#1B365D" trend={DISK_TREND} />
        {battery ? <Tile key="battery" label="Battery" icon={BatteryMedium} {...BATTERY_TILE} /> : <Tile key="network" label="Network" icon={Network} {...NETWORK_TILE} />}
      </div>
      {summary.data && (
        <p className="mt-3 flex items-center gap-2 text-xs text-muted-foreground">
          {`Summary collected ${formatAgo(summary.collectedAt)}`}
          {summary.stale && <Badge variant="warning">stale</Badge>}
        </p>
      )}
    </>
  );
}

function IntervalSelect({ label, value, choices, onPick }: { label: string; value: number; choices: number[]; onPick: (n: number) => void }) {
  return (
    <Select aria-label={label} value={String(value)} onChange={(e) => onPick(Number(e.target.value))} className="min-w-20">
      {intervalChoices(choices, value).map((n) => (
        <option key={n} value={String(n)}>{`${n}s`}</option>
      ))}
    </Select>
  );
}

/**
 * The page's title with the live stream's last update: the one part of the
 * page (besides the tiles and live widgets) that changes with every sample
 * and clock tick, so those draw this alone, not the whole page.
 */
function LiveHeader({ actions }: { actions: React.ReactNode }) {
  const lastMetricAt = useUiStore((s) => s.lastMetricAt);
  const now = useNow();
  return (
    <PageHeader
      icon={LayoutDashboard}
      title="Dashboard"
      description="Live overview of this computer"
      queries={HEADER_QUERIES}
      updatedAt={lastMetricAt > 0 ? lastMetricAt : undefined}
      stale={isStaleStrip(lastMetricAt, Math.max(now, lastMetricAt))}
      actions={actions}
    />
  );
}

const HEADER_QUERIES = ['system.summary', 'system.overview', 'storage.usage'];

export default function DashboardPage() {
  const prefs = useUiStore((s) => s.prefs);
  const [editing, setEditing] = React.useState(false);
  const dashboard = prefs?.dashboard;
  const widgets = workingWidgets(dashboard, isWindows);
  const layout = layoutOf(dashboard);
  const monitor = storedInterval(prefs?.monitor_interval_secs, 2);
  const refresh = storedInterval(prefs?.refresh_secs, 15);
  // A failed interval save changes nothing and says nothing: the select keeps the stored value.
  const saveQuietly = (p: Partial<Prefs>) => void savePrefs(p).catch(() => undefined);

  return (
    <div>
      <LiveHeader
        actions={
          <>
            <span className="hidden items-center gap-2 text-xs text-muted-foreground sm:flex">
              <Activity aria-hidden className="size-3.5" />
              Live
              <IntervalSelect label="Monitoring interval" value={monitor} choices={MONITOR_CHOICES} onPick={(n) => saveQuietly({ monitor_interval_secs: n })} />
            </span>
            <span className="hidden items-center gap-2 text-xs text-muted-foreground sm:flex">
              Refresh
              <IntervalSelect label="Auto refresh" value={refresh} choices={REFRESH_CHOICES} onPick={(n) => saveQuietly({ refresh_secs: n })} />
            </span>
            <Select
              aria-label="Layout"
              value={layout}
              onChange={(e) => isLayout(e.target.value) && void saveDashboard(dashboard, widgets, e.target.value)}
            >
              {LAYOUTS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </Select>
            <Button variant={editing ? 'default' : 'outline'} size="sm" aria-pressed={editing} onClick={() => setEditing((v) => !v)}>
              <Pencil aria-hidden />
              {editing ? 'Done' : 'Customize'}
            </Button>
          </>
        }
      />
      <Greeting />
      {/* The window's header strip takes a sample in one frame, the tiles and cards in the next: see LiveZone. */}
      <LiveZone.Provider value={1}>
        <Tiles />
        {editing && <WidgetEditor widgets={widgets} onSave={(next) => void saveDashboard(dashboard, next)} />}
        <WidgetGrid widgets={widgets} layout={layout} />
      </LiveZone.Provider>
    </div>
  );
}
