import * as React from 'react';
import {
  ArrowDown,
  ArrowUp,
  Archive,
  Bell,
  BatteryMedium,
  Cpu,
  Eye,
  EyeOff,
  HardDrive,
  ListChecks,
  MemoryStick,
  MonitorCog,
  Network,
  Package,
  Shield,
  Thermometer,
  type LucideIcon,
} from 'lucide-react';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { ProgressBar } from '@/components/ui/progress';
import { Select } from '@/components/ui/select';
import { KeyValueGrid } from '@/components/ui/values';
import { barTone, countOf, DASH, formatAgo, formatBytes, formatDateTime, formatDuration, formatPercent, formatRate, percentTone } from '@/lib/format';
import { isPageId, isWindows } from '@/lib/pages';
import type { SystemOverview, SystemSummary } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { useUiStore, type UiState } from '@/lib/store';
import { textOf } from '@/lib/text';
import type { MetricsSample } from '@/lib/types';
import { cn } from '@/lib/utils';
import { LiveChart, timeSeriesOption, type Series } from '@/shared/chart';
import { LiveBar, LiveText, useLive } from '@/shared/live';
import { CHECKING, notCheckedYet } from '@/pages/updates/updates-model';
import {
  biosText,
  sessionText,
  celsius,
  changeWidget,
  gridClass,
  joinNonEmpty,
  loadLine,
  meanFreq,
  moveWidget,
  share,
  shownDisks,
  shownIfaces,
  spanClass,
  storageBars,
  widgetTitle,
  type Layout,
  type Widget,
} from './dashboard';

type Obj = Record<string, unknown>;

export function WidgetEditor({ widgets, onSave }: { widgets: Widget[]; onSave: (next: Widget[]) => void }) {
  const move = (i: number, d: -1 | 1) => {
    const next = moveWidget(widgets, i, d);
    if (next) onSave(next);
  };
  return (
    <section className="surface my-6 px-6 py-5" aria-labelledby="widget-editor-heading">
      <h2 id="widget-editor-heading" className="mb-3 text-[15px] font-semibold">
        Widgets — show, hide, reorder, resize
      </h2>
      <ul className="flex flex-col divide-y divide-border/60">
        {widgets.map((w, i) => (
          <li key={`${w.id}-${i}`} className="flex flex-wrap items-center gap-2 py-2" data-testid="widget-row">
            <span className={cn('flex-1 text-[13px]', !w.visible && 'text-muted-foreground')}>{widgetTitle(w.id)}</span>
            <Button variant="ghost" size="icon" aria-label="Move up" onClick={() => move(i, -1)}>
              <ArrowUp aria-hidden />
            </Button>
            <Button variant="ghost" size="icon" aria-label="Move down" onClick={() => move(i, 1)}>
              <ArrowDown aria-hidden />
            </Button>
            <Select
              aria-label="Size"
              value={w.size}
              onChange={(e) => onSave(changeWidget(widgets, i, { size: e.target.value === 'wide' ? 'wide' : 'normal' }))}
            >
              <option value="normal">Normal</option>
              <option value="wide">Wide</option>
            </Select>
            <Button
              variant="ghost"
              size="icon"
              aria-label={w.visible ? 'Hide' : 'Show'}
              onClick={() => onSave(changeWidget(widgets, i, { visible: !w.visible }))}
            >
              {w.visible ? <Eye aria-hidden /> : <EyeOff aria-hidden />}
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
}

const ICONS: Record<string, LucideIcon> = {
  cpu: Cpu,
  memory: MemoryStick,
  disk: HardDrive,
  network: Network,
  gpu: MonitorCog,
  temps: Thermometer,
  battery: BatteryMedium,
  system: MonitorCog,
  processes: ListChecks,
  updates: Package,
  security: Shield,
  backup: Archive,
  alerts: Bell,
  storage: HardDrive,
};

function Card({ id, right, children, className }: { id: string; right?: React.ReactNode; children: React.ReactNode; className?: string }) {
  const Icon = ICONS[id] ?? MonitorCog;
  return (
    <section className={cn('surface flex flex-col gap-3 px-5 py-4', className)} data-widget={id} aria-label={widgetTitle(id)}>
      <div className="flex items-center gap-2.5">
        <span className="flex size-8 items-center justify-center rounded-xl bg-brand-ice text-brand-deep dark:bg-brand-sky/15 dark:text-brand-cyan">
          <Icon aria-hidden className="size-4" />
        </span>
        <h2 className="flex-1 text-[14px] font-semibold">{widgetTitle(id)}</h2>
        {right && <span className="text-xs text-muted-foreground">{right}</span>}
      </div>
      <div className="min-w-0 text-[13px]">{children}</div>
    </section>
  );
}

function Bar({ label, value, right }: { label: string; value: number | null; right?: React.ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <div className="flex justify-between gap-3 text-xs">
        <span className="truncate">{label}</span>
        <span className="tabular-nums text-muted-foreground">{right ?? formatPercent(value)}</span>
      </div>
      <ProgressBar live value={value ?? 0} label={label} indicatorClass={barTone(value)} />
    </div>
  );
}

type Live<T> = (s: UiState) => T;

/** A labelled bar of a live share: its texts and its bar follow the store by themselves. */
function LiveRow({ name, label, value }: { name: string; label: Live<string>; value: Live<number | null> }) {
  const right = React.useCallback((s: UiState) => formatPercent(value(s)), [value]);
  return (
    <div className="flex flex-col gap-1">
      <div className="flex justify-between gap-3 text-xs">
        <LiveText className="truncate" text={label} />
        <LiveText className="tabular-nums text-muted-foreground" text={right} />
      </div>
      <LiveBar value={value} tone={barTone} label={name} />
    </div>
  );
}

/**
 * A value of the live samples as a stable object: the same one while it
 * reads the same, so a body drawn from it renders only when what it shows
 * changes, not with every sample. `pick` is a function of the module (the
 * last value is kept per function).
 */
const shownLast = new Map<(m: MetricsSample) => unknown, { key: string; value: unknown }>();

function useShown<T>(pick: (m: MetricsSample) => T): T {
  return useUiStore((s) => {
    const value = pick(s.metrics ?? ({} as MetricsSample));
    const key = JSON.stringify(value);
    const last = shownLast.get(pick);
    if (last && last.key === key) return last.value as T;
    shownLast.set(pick, { key, value });
    return value;
  });
}

const recent = (s: UiState) => s.series.slice(-300) as unknown as Obj[];
const CPU_LINES: Series[] = [
  { name: 'CPU %', key: 'cpu' },
  { name: 'Temp °C', key: 'temp' },
];
const DISK_LINES: Series[] = [
  { name: 'Read', key: 'rd' },
  { name: 'Write', key: 'wr' },
];
const NET_LINES: Series[] = [
  { name: 'Download', key: 'rx' },
  { name: 'Upload', key: 'tx' },
];
const cpuOption = (s: UiState) => timeSeriesOption(recent(s), CPU_LINES, { yMax: 100 });
const diskOption = (s: UiState) => timeSeriesOption(recent(s), DISK_LINES, { yFmt: formatRate, bytes: true });
const netOption = (s: UiState) => timeSeriesOption(recent(s), NET_LINES, { yFmt: formatRate, bytes: true });

const Link = ({ to, children }: { to: string; children: React.ReactNode }) => {
  const navigate = useUiStore((s) => s.navigate);
  return (
    <Button variant="link" size="sm" className="self-start px-0" onClick={() => isPageId(to) && navigate(to)}>
      {children}
    </Button>
  );
};

function CoreBar({ i }: { i: number }) {
  const box = React.useRef<HTMLDivElement>(null);
  const core = React.useCallback((s: UiState) => s.metrics?.per_core?.[i] ?? null, [i]);
  const title = React.useCallback(
    (s: UiState) => {
      const n = core(s);
      return `Core ${i}: ${n === null ? DASH : Math.round(n)}% @ ${s.metrics?.freq_mhz?.[i] ?? DASH} MHz`;
    },
    [core, i],
  );
  const figure = React.useCallback(
    (s: UiState) => {
      const n = core(s);
      return n === null ? DASH : `${Math.round(n)}%`;
    },
    [core],
  );
  useLive(title, (t) => {
    if (box.current) box.current.title = t;
  });
  return (
    <div ref={box} className="flex flex-col gap-1">
      <LiveBar value={core} tone={barTone} label={`Core ${i}`} />
      <LiveText className="text-center text-[10.5px] tabular-nums text-muted-foreground" text={figure} />
    </div>
  );
}

const cpuTemp = (s: UiState) => {
  const t = s.metrics?.cpu_temp ?? null;
  return t === null ? '' : celsius(t);
};
const cpuTempTone = (s: UiState) => percentTone(s.metrics?.cpu_temp);

// The live bodies render when the shape of what they show changes (cores,
// swap, disks, interfaces); each sample rewrites only their texts, bars and charts.
function CpuBody() {
  const cores = useUiStore((s) => s.metrics?.per_core?.length ?? 0);
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-baseline gap-3">
        <LiveText className="text-[26px] font-semibold tabular-nums" text={(s) => formatPercent(s.metrics?.cpu)} />
        <LiveText className="text-xs text-muted-foreground" text={(s) => `${meanFreq(s.metrics?.freq_mhz)} MHz avg`} />
        <LiveText className="text-xs" text={cpuTemp} tone={cpuTempTone} />
      </div>
      <LiveChart option={cpuOption} height={200} ariaLabel="CPU usage history" />
      <div className="grid grid-cols-4 gap-2 sm:grid-cols-8" data-testid="core-bars">
        {Array.from({ length: cores }, (_v, i) => (
          <CoreBar key={i} i={i} />
        ))}
      </div>
    </div>
  );
}

const memShare = (s: UiState) => share(s.metrics?.mem_used, s.metrics?.mem_total);
const swapShare = (s: UiState) => share(s.metrics?.swap_used, s.metrics?.swap_total);

const psiMem = (s: UiState) => {
  const p = s.metrics?.psi_mem ?? null;
  return p === null ? DASH : `${p}%`;
};

function MemoryBody() {
  const swap = useUiStore((s) => (s.metrics?.swap_total ?? 0) > 0);
  const fields = React.useMemo(
    (): [string, React.ReactNode][] => [
      ['Available', <LiveText key="a" text={(s) => formatBytes(s.metrics?.mem_available)} />],
      ['Cache', <LiveText key="c" text={(s) => formatBytes(s.metrics?.mem_cached)} />],
      ['Buffers', <LiveText key="b" text={(s) => formatBytes(s.metrics?.mem_buffers)} />],
      ['Memory pressure (PSI)', <LiveText key="p" text={psiMem} />],
    ],
    [],
  );
  return (
    <div className="flex flex-col gap-3">
      <LiveRow name="RAM" label={(s) => `RAM ${formatBytes(s.metrics?.mem_used)} / ${formatBytes(s.metrics?.mem_total)}`} value={memShare} />
      {swap ? (
        <LiveRow name="Swap" label={(s) => `Swap ${formatBytes(s.metrics?.swap_used)} / ${formatBytes(s.metrics?.swap_total)}`} value={swapShare} />
      ) : (
        <p className="text-xs text-muted-foreground">No swap configured</p>
      )}
      <KeyValueGrid cols={1} fields={fields} />
    </div>
  );
}

function DiskRow({ i, name }: { i: number; name: string }) {
  const util = React.useCallback((s: UiState) => shownDisks(s.metrics?.disks)[i]?.util ?? null, [i]);
  return <LiveRow name={`${name} busy`} label={() => `${name} busy`} value={util} />;
}

function DiskBody() {
  const names = useUiStore((s) => shownDisks(s.metrics?.disks).map((d) => d.name).join('\n'));
  return (
    <div className="flex flex-col gap-3">
      <p className="flex gap-4 text-xs">
        <LiveText text={(s) => `Read ${formatRate(s.metrics?.disk_read_bps)}`} />
        <LiveText text={(s) => `Write ${formatRate(s.metrics?.disk_write_bps)}`} />
      </p>
      <LiveChart option={diskOption} height={200} ariaLabel="Disk I/O history" />
      {names === '' ? null : names.split('\n').map((name, i) => <DiskRow key={i} i={i} name={name} />)}
    </div>
  );
}

function NetworkBody() {
  const count = useUiStore((s) => shownIfaces(s.metrics?.ifaces).length);
  return (
    <div className="flex flex-col gap-3">
      <p className="flex gap-4 text-xs">
        <LiveText text={(s) => `↓ ${formatRate(s.metrics?.net_rx_bps)}`} />
        <LiveText text={(s) => `↑ ${formatRate(s.metrics?.net_tx_bps)}`} />
      </p>
      <LiveChart option={netOption} height={200} ariaLabel="Network throughput history" />
      <div className="flex flex-wrap gap-1.5">
        {Array.from({ length: count }, (_v, i) => (
          <Badge key={i} variant="outline">
            <LiveText
              text={(s) => {
                const f = shownIfaces(s.metrics?.ifaces)[i];
                return f ? `${f.name}: ↓${formatBytes(f.rx_total)} ↑${formatBytes(f.tx_total)}` : '';
              }}
            />
          </Badge>
        ))}
      </div>
    </div>
  );
}

const gpuShown = (m: MetricsSample) =>
  (m.gpu ?? []).map((g) => {
    const vramShare = share(g.vram_used, g.vram_total);
    return {
      card: g.card,
      driver: g.driver,
      freq_mhz: g.freq_mhz ?? null,
      util_supported: g.util_supported,
      util: g.util === null ? null : Math.round(g.util),
      vram_used: formatBytes(g.vram_used),
      vram_total: g.vram_total === null ? null : formatBytes(g.vram_total),
      vram_share: vramShare === null ? null : Math.round(vramShare),
      temp: g.temp === null || g.temp === undefined ? null : celsius(g.temp),
    };
  });

function GpuBody() {
  const gpus = useShown(gpuShown);
  if (gpus.length === 0) return <StatusPanel status="unsupported">No GPU information exposed</StatusPanel>;
  return (
    <div className="flex flex-col gap-4">
      {gpus.map((g, i) => (
        <div key={i} className="flex flex-col gap-2">
          <div className="flex justify-between gap-2 text-xs">
            <span className="font-medium">{`${g.card} (${g.driver})`}</span>
            {g.freq_mhz !== null && <span className="text-muted-foreground">{`${g.freq_mhz} MHz`}</span>}
          </div>
          {g.util_supported ? (
            <Bar label="Utilisation" value={g.util} />
          ) : (
            <p className="text-xs text-muted-foreground">{`Utilisation not exposed by the ${g.driver} driver without root access`}</p>
          )}
          {g.vram_total !== null && <Bar label={`VRAM ${g.vram_used} / ${g.vram_total}`} value={g.vram_share} />}
          {g.temp !== null && <span className="text-xs">{`Temp ${g.temp}`}</span>}
        </div>
      ))}
    </div>
  );
}

const tempsShown = (m: MetricsSample) =>
  (m.temps ?? []).slice(0, 12).map((t) => ({ chip: t.chip, label: t.label, celsius: t.celsius === null ? null : Math.round(t.celsius) }));

function TempsBody() {
  const temps = useShown(tempsShown);
  if (temps.length === 0) return <StatusPanel status="unsupported">No temperature sensors exposed</StatusPanel>;
  return (
    <div className="grid grid-cols-2 gap-x-4 gap-y-1.5">
      {temps.map((t, i) => (
        <div key={i} className="flex justify-between gap-2 text-xs">
          <span className="truncate">{`${t.chip} ${t.label}`}</span>
          <span className={cn('tabular-nums', percentTone(t.celsius))}>{celsius(t.celsius)}</span>
        </div>
      ))}
    </div>
  );
}

const batteryShown = (m: MetricsSample) => {
  const b = m.battery;
  const power = b?.power_w ?? null;
  return {
    b: b ? { present: b.present, status: b.status, percent: b.percent ?? null, power_w: power === null ? null : Math.round(power * 10) / 10 } : b,
    on_ac: m.on_ac,
  };
};

function BatteryBody() {
  const { b, on_ac } = useShown(batteryShown);
  if (!b || b.present !== true) return <StatusPanel status="unsupported">No battery detected — battery metrics are not shown.</StatusPanel>;
  const power = b.power_w;
  return (
    <div className="flex flex-col gap-3">
      <Bar label={b.status || 'Battery'} value={b.percent} />
      {power !== null && (
        <p className="text-xs">{`${b.status === 'Charging' ? 'Charging' : 'Drawing'} ${power.toFixed(1)} W · ${on_ac === true ? 'On AC power' : 'On battery'}`}</p>
      )}
      <Link to="power">Health & history →</Link>
    </div>
  );
}

function SystemBody() {
  const q = useModuleQuery('system.overview');
  return (
    <QueryView q={q}>
      {(o: SystemOverview) => (
        <KeyValueGrid
          cols={1}
          fields={[
            ['Host', o.hostname],
            ['OS', o.os],
            ['Kernel', o.kernel],
            ['Architecture', o.arch],
            ['CPU', o.cpu_model],
            ['Model', joinNonEmpty(o.vendor, o.product, o.product_version)],
            ['Motherboard', joinNonEmpty(o.board_vendor, o.board)],
            ['BIOS/UEFI', biosText(o)],
            ['Uptime', formatDuration(o.uptime_secs)],
            ['Booted', formatDateTime(o.boot_time)],
            ['Session', sessionText(o)],
            ['Virtualization', o.virtualization || 'none'],
          ]}
        />
      )}
    </QueryView>
  );
}

const num = (v: number | null) => (v === null ? DASH : String(v));

function SummaryBody({ id }: { id: string }) {
  const q = useModuleQuery('system.summary', null, { live: true, refresh: 60 });
  return (
    <QueryView q={q} empty={() => false}>
      {(s: SystemSummary) => {
        switch (id) {
          case 'processes':
            return <ProcessesBody s={s} />;
          case 'updates':
            return <UpdatesBody s={s} />;
          case 'security':
            return <SecurityBody s={s} />;
          case 'backup':
            return <BackupBody s={s} />;
          default:
            return <AlertsBody s={s} />;
        }
      }}
    </QueryView>
  );
}

function ProcessesBody({ s }: { s: SystemSummary }) {
  const failed = s.services_failed;
  return (
    <div className="flex flex-col gap-2">
      <p data-testid="services-line">{`${num(s.processes)} processes · ${num(s.services_running)} running services of ${num(s.services_total)}`}</p>
      {failed === null ? (
        <p className="text-muted-foreground">{`Failed: ${DASH}`}</p>
      ) : failed.length > 0 ? (
        <p className="text-destructive">{`Failed: ${failed.join(', ')}`}</p>
      ) : (
        <p className="text-success">No failed services</p>
      )}
      {!isWindows && <Link to="services">Manage →</Link>}
    </div>
  );
}

function UpdatesBody({ s }: { s: SystemSummary }) {
  const u = s.updates;
  const a = s.apps;
  const age = u.lists_age_hours;
  return (
    <div className="flex flex-col gap-2">
      <p>{`Installed: ${num(a.deb)} deb · ${num(a.snap)} snap · ${num(a.flatpak)} flatpak`}</p>
      <p>{notCheckedYet(u) ? CHECKING : `${num(u.apt)} APT updates (${num(u.security)} security) · ${num(u.snap)} snap refreshes`}</p>
      <p>{`Package lists ${age === null ? 'age unknown' : `refreshed ${age} h ago`}`}</p>
      {s.reboot_required && (
        <Badge variant="warning" className="self-start">
          Restart required
        </Badge>
      )}
      <Link to="updates">Update centre →</Link>
    </div>
  );
}

function onOff(v: boolean | null, on: string, off: string) {
  if (v === true) return <Badge variant="success">{on}</Badge>;
  if (v === false) return <Badge variant="warning">{off}</Badge>;
  return <span className="text-muted-foreground">unknown</span>;
}

function SecurityBody({ s }: { s: SystemSummary }) {
  const sec = s.security;
  return (
    <div className="flex flex-col gap-2">
      <p className="flex items-center gap-2">Firewall: {onOff(sec.firewall_enabled, 'enabled', 'disabled')}</p>
      <p className="flex items-center gap-2">AppArmor: {onOff(sec.apparmor, 'enabled', 'off')}</p>
      <p className="flex items-center gap-2">
        Secure Boot: <Badge variant="outline">{sec.secure_boot.state || 'unknown'}</Badge>
      </p>
      <Link to="security">Security centre →</Link>
    </div>
  );
}

function BackupBody({ s }: { s: SystemSummary }) {
  const b = s.backup;
  // The times and names come from the backup log, which older versions wrote too.
  const lastFailure = b.last_failure;
  const overdue = b.overdue;
  return (
    <div className="flex flex-col gap-2">
      <p>{countOf(b.jobs, 'backup job')}</p>
      <p>
        Last success:{' '}
        {b.last_success ? (
          `${formatAgo(b.last_success)} (${textOf(b.last_success_job)})`
        ) : (
          <span className="text-warning">never</span>
        )}
      </p>
      {lastFailure && (
        <p className="text-destructive">{`Last failure: ${textOf(lastFailure.name)} ${formatAgo(lastFailure.ts)}`}</p>
      )}
      {overdue.length > 0 && <p className="text-warning">{`Overdue: ${overdue.join(', ')}`}</p>}
      <Link to="backup">Backups →</Link>
    </div>
  );
}

function AlertsBody({ s }: { s: SystemSummary }) {
  const navigate = useUiStore((st) => st.navigate);
  const items = s.recommendations;
  if (items.length === 0) return <p className="text-muted-foreground">No warnings — everything looks healthy.</p>;
  return (
    <ul className="flex flex-col gap-2">
      {items.map((r, i) => (
        <li key={i} className="flex items-start gap-2">
          <Badge variant={r.severity === 'warning' ? 'warning' : 'secondary'}>{r.severity}</Badge>
          <button
            type="button"
            className="text-left hover:underline"
            onClick={() => {
              const to = r.module;
              if (isPageId(to)) navigate(to);
            }}
          >
            {r.text}
          </button>
        </li>
      ))}
    </ul>
  );
}

function StorageBody() {
  const q = useModuleQuery('storage.usage', null, { live: true, refresh: 60 });
  return (
    <QueryView q={q}>
      {(rows) => (
        <div className="flex flex-col gap-3">
          {storageBars(rows).map((r, i) => (
            <Bar
              key={`${r.mount}-${i}`}
              label={`${r.mount} (${r.fstype})`}
              value={r.used_pct}
              right={`${formatBytes(r.available)} free of ${formatBytes(r.total)}`}
            />
          ))}
        </div>
      )}
    </QueryView>
  );
}

const LIVE = new Set(['cpu', 'memory', 'disk', 'network', 'gpu', 'temps', 'battery']);
const SUMMARY = new Set(['processes', 'updates', 'security', 'backup', 'alerts']);

function WidgetBody({ id }: { id: string }) {
  if (id === 'system') return <SystemBody />;
  if (id === 'storage') return <StorageBody />;
  if (SUMMARY.has(id)) return <SummaryBody id={id} />;
  return null;
}

const loadText = (s: UiState) => loadLine(s.metrics?.load);

function LiveCard({ id, className }: { id: string; className?: string }) {
  const started = useUiStore((s) => s.metrics !== null);
  let body: React.ReactNode = null;
  if (id === 'cpu') body = started ? <CpuBody /> : <StatusPanel>Waiting for first sample…</StatusPanel>;
  else if (started) {
    if (id === 'memory') body = <MemoryBody />;
    else if (id === 'disk') body = <DiskBody />;
    else if (id === 'network') body = <NetworkBody />;
    else if (id === 'gpu') body = <GpuBody />;
    else if (id === 'temps') body = <TempsBody />;
    else if (id === 'battery') body = <BatteryBody />;
  }
  return (
    <Card id={id} className={className} right={id === 'cpu' && started ? <LiveText text={loadText} /> : undefined}>
      {body}
    </Card>
  );
}

export function WidgetGrid({ widgets, layout }: { widgets: Widget[]; layout: Layout }) {
  const shown = widgets.filter((w) => w.visible);
  return (
    <div className={cn('mt-6 grid gap-4', gridClass(layout))} data-testid="widget-grid">
      {shown.map((w, i) => {
        const span = spanClass(w.size, layout);
        if (LIVE.has(w.id)) return <LiveCard key={`${w.id}-${i}`} id={w.id} className={span} />;
        return (
          <Card key={`${w.id}-${i}`} id={w.id} className={span}>
            <WidgetBody id={w.id} />
          </Card>
        );
      })}
    </div>
  );
}
