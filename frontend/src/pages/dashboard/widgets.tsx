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
import { barTone, DASH, formatAgo, formatBytes, formatDateTime, formatDuration, formatPercent, formatRate, percentTone } from '@/lib/format';
import { isPageId, isWindows } from '@/lib/pages';
import type { SystemOverview, SystemSummary } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { finiteOrNull, listOf, memberOf, textOf } from '@/lib/text';
import type { MetricsSample } from '@/lib/types';
import { cn } from '@/lib/utils';
import { Chart, timeSeriesOption } from '@/shared/chart';
import { CHECKING, notCheckedYet } from '@/pages/updates/updates-model';
import {
  biosText,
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

const Link = ({ to, children }: { to: string; children: React.ReactNode }) => {
  const navigate = useUiStore((s) => s.navigate);
  return (
    <Button variant="link" size="sm" className="self-start px-0" onClick={() => isPageId(to) && navigate(to)}>
      {children}
    </Button>
  );
};

function CpuBody({ m, points }: { m: MetricsSample; points: Obj[] }) {
  const option = React.useMemo(
    () => timeSeriesOption(points, [{ name: 'CPU %', key: 'cpu' }, { name: 'Temp °C', key: 'temp' }], { yMax: 100 }),
    [points],
  );
  const cores = listOf(m.per_core);
  const freqs = listOf(m.freq_mhz);
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-baseline gap-3">
        <span className="text-[26px] font-semibold tabular-nums">{formatPercent(m.cpu)}</span>
        <span className="text-xs text-muted-foreground">{`${meanFreq(m.freq_mhz)} MHz avg`}</span>
        {finiteOrNull(m.cpu_temp) !== null && <span className={cn('text-xs', percentTone(m.cpu_temp))}>{celsius(m.cpu_temp)}</span>}
      </div>
      <Chart option={option} height={200} ariaLabel="CPU usage history" />
      <div className="grid grid-cols-4 gap-2 sm:grid-cols-8" data-testid="core-bars">
        {cores.map((v, i) => {
          const n = finiteOrNull(v);
          return (
            <div key={i} title={`Core ${i}: ${n === null ? DASH : Math.round(n)}% @ ${textOf(freqs[i]) || DASH} MHz`} className="flex flex-col gap-1">
              <ProgressBar live value={n ?? 0} label={`Core ${i}`} indicatorClass={barTone(n)} />
              <span className="text-center text-[10.5px] tabular-nums text-muted-foreground">{n === null ? DASH : `${Math.round(n)}%`}</span>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function MemoryBody({ m }: { m: MetricsSample }) {
  const swapTotal = finiteOrNull(m.swap_total) ?? 0;
  return (
    <div className="flex flex-col gap-3">
      <Bar label={`RAM ${formatBytes(m.mem_used)} / ${formatBytes(m.mem_total)}`} value={share(m.mem_used, m.mem_total)} />
      {swapTotal > 0 ? (
        <Bar label={`Swap ${formatBytes(m.swap_used)} / ${formatBytes(m.swap_total)}`} value={share(m.swap_used, m.swap_total)} />
      ) : (
        <p className="text-xs text-muted-foreground">No swap configured</p>
      )}
      <KeyValueGrid
        cols={1}
        fields={[
          ['Available', formatBytes(m.mem_available)],
          ['Cache', formatBytes(m.mem_cached)],
          ['Buffers', formatBytes(m.mem_buffers)],
          ['Memory pressure (PSI)', finiteOrNull(m.psi_mem) === null ? DASH : `${textOf(m.psi_mem)}%`],
        ]}
      />
    </div>
  );
}

function DiskBody({ m, points }: { m: MetricsSample; points: Obj[] }) {
  const option = React.useMemo(
    () => timeSeriesOption(points, [{ name: 'Read', key: 'rd' }, { name: 'Write', key: 'wr' }], { yFmt: formatRate }),
    [points],
  );
  return (
    <div className="flex flex-col gap-3">
      <p className="flex gap-4 text-xs">
        <span>{`Read ${formatRate(m.disk_read_bps)}`}</span>
        <span>{`Write ${formatRate(m.disk_write_bps)}`}</span>
      </p>
      <Chart option={option} height={200} ariaLabel="Disk I/O history" />
      {shownDisks(m.disks).map((d, i) => (
        <Bar key={i} label={`${textOf(d.name)} busy`} value={finiteOrNull(d.util)} />
      ))}
    </div>
  );
}

function NetworkBody({ m, points }: { m: MetricsSample; points: Obj[] }) {
  const option = React.useMemo(
    () => timeSeriesOption(points, [{ name: 'Download', key: 'rx' }, { name: 'Upload', key: 'tx' }], { yFmt: formatRate }),
    [points],
  );
  return (
    <div className="flex flex-col gap-3">
      <p className="flex gap-4 text-xs">
        <span>{`↓ ${formatRate(m.net_rx_bps)}`}</span>
        <span>{`↑ ${formatRate(m.net_tx_bps)}`}</span>
      </p>
      <Chart option={option} height={200} ariaLabel="Network throughput history" />
      <div className="flex flex-wrap gap-1.5">
        {shownIfaces(m.ifaces).map((f, i) => (
          <Badge key={i} variant="outline">{`${textOf(f.name)}: ↓${formatBytes(f.rx_total)} ↑${formatBytes(f.tx_total)}`}</Badge>
        ))}
      </div>
    </div>
  );
}

function GpuBody({ m }: { m: MetricsSample }) {
  const gpus = listOf(m.gpu) as Obj[];
  if (gpus.length === 0) return <StatusPanel status="unsupported">No GPU information exposed</StatusPanel>;
  return (
    <div className="flex flex-col gap-4">
      {gpus.map((g, i) => (
        <div key={i} className="flex flex-col gap-2">
          <div className="flex justify-between gap-2 text-xs">
            <span className="font-medium">{`${textOf(g.card)} (${textOf(g.driver)})`}</span>
            {finiteOrNull(g.freq_mhz) !== null && <span className="text-muted-foreground">{`${textOf(g.freq_mhz)} MHz`}</span>}
          </div>
          {g.util_supported === true ? (
            <Bar label="Utilisation" value={finiteOrNull(g.util)} />
          ) : (
            <p className="text-xs text-muted-foreground">{`Utilisation not exposed by the ${textOf(g.driver)} driver without root access`}</p>
          )}
          {finiteOrNull(g.vram_total) !== null && (
            <Bar label={`VRAM ${formatBytes(g.vram_used)} / ${formatBytes(g.vram_total)}`} value={share(g.vram_used, g.vram_total)} />
          )}
          {finiteOrNull(g.temp) !== null && <span className="text-xs">{`Temp ${celsius(g.temp)}`}</span>}
        </div>
      ))}
    </div>
  );
}

function TempsBody({ m }: { m: MetricsSample }) {
  const temps = (listOf(m.temps) as Obj[]).slice(0, 12);
  if (temps.length === 0) return <StatusPanel status="unsupported">No temperature sensors exposed</StatusPanel>;
  return (
    <div className="grid grid-cols-2 gap-x-4 gap-y-1.5">
      {temps.map((t, i) => (
        <div key={i} className="flex justify-between gap-2 text-xs">
          <span className="truncate">{`${textOf(t.chip)} ${textOf(t.label)}`}</span>
          <span className={cn('tabular-nums', percentTone(t.celsius))}>{celsius(t.celsius)}</span>
        </div>
      ))}
    </div>
  );
}

function BatteryBody({ m }: { m: MetricsSample }) {
  const b = m.battery as Obj | null | undefined;
  if (!b || b.present !== true) return <StatusPanel status="unsupported">No battery detected — battery metrics are not shown.</StatusPanel>;
  const power = finiteOrNull(b.power_w);
  return (
    <div className="flex flex-col gap-3">
      <Bar label={textOf(b.status) || 'Battery'} value={finiteOrNull(b.percent)} />
      {power !== null && (
        <p className="text-xs">{`${b.status === 'Charging' ? 'Charging' : 'Drawing'} ${power.toFixed(1)} W · ${m.on_ac === true ? 'On AC power' : 'On battery'}`}</p>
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
            ['Session', `${textOf(o.user)} · ${textOf(o.desktop)} ${textOf(o.session_type)}`],
            ['Virtualization', textOf(o.virtualization) || 'none'],
          ]}
        />
      )}
    </QueryView>
  );
}

const num = (v: unknown) => (finiteOrNull(v) === null ? DASH : String(v));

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
      {!Array.isArray(failed) ? (
        <p className="text-muted-foreground">{`Failed: ${DASH}`}</p>
      ) : failed.length > 0 ? (
        <p className="text-destructive">{`Failed: ${failed.map(textOf).join(', ')}`}</p>
      ) : (
        <p className="text-success">No failed services</p>
      )}
      {!isWindows && <Link to="services">Manage →</Link>}
    </div>
  );
}

function UpdatesBody({ s }: { s: SystemSummary }) {
  const u = s.updates ?? ({} as SystemSummary['updates']);
  const a = s.apps ?? ({} as SystemSummary['apps']);
  const age = finiteOrNull(u.lists_age_hours);
  return (
    <div className="flex flex-col gap-2">
      <p>{`Installed: ${num(a.deb)} deb · ${num(a.snap)} snap · ${num(a.flatpak)} flatpak`}</p>
      <p>{notCheckedYet(u) ? CHECKING : `${num(u.apt)} APT updates (${num(u.security)} security) · ${num(u.snap)} snap refreshes`}</p>
      <p>{`Package lists ${age === null ? 'age unknown' : `refreshed ${textOf(u.lists_age_hours)} h ago`}`}</p>
      {s.reboot_required === true && (
        <Badge variant="warning" className="self-start">
          Restart required
        </Badge>
      )}
      <Link to="updates">Update centre →</Link>
    </div>
  );
}

function onOff(v: unknown, on: string, off: string) {
  if (v === true) return <Badge variant="success">{on}</Badge>;
  if (v === false) return <Badge variant="warning">{off}</Badge>;
  return <span className="text-muted-foreground">unknown</span>;
}

function SecurityBody({ s }: { s: SystemSummary }) {
  const sec = s.security ?? ({} as SystemSummary['security']);
  return (
    <div className="flex flex-col gap-2">
      <p className="flex items-center gap-2">Firewall: {onOff(sec.firewall_enabled, 'enabled', 'disabled')}</p>
      <p className="flex items-center gap-2">AppArmor: {onOff(sec.apparmor, 'enabled', 'off')}</p>
      <p className="flex items-center gap-2">
        Secure Boot: <Badge variant="outline">{textOf(memberOf(sec.secure_boot, 'state')) || 'unknown'}</Badge>
      </p>
      <Link to="security">Security centre →</Link>
    </div>
  );
}

function BackupBody({ s }: { s: SystemSummary }) {
  const b = (s.backup ?? {}) as Obj;
  const lastFailure = b.last_failure as Obj | null | undefined;
  const overdue = listOf(b.overdue).map(textOf);
  return (
    <div className="flex flex-col gap-2">
      <p>{`${num(b.jobs)} backup job(s)`}</p>
      <p>
        Last success:{' '}
        {b.last_success ? (
          `${formatAgo(b.last_success)} (${textOf(b.last_success_job)})`
        ) : (
          <span className="text-warning">never</span>
        )}
      </p>
      {lastFailure && typeof lastFailure === 'object' && (
        <p className="text-destructive">{`Last failure: ${textOf(lastFailure.name)} ${formatAgo(lastFailure.ts)}`}</p>
      )}
      {overdue.length > 0 && <p className="text-warning">{`Overdue: ${overdue.join(', ')}`}</p>}
      <Link to="backup">Backups →</Link>
    </div>
  );
}

function AlertsBody({ s }: { s: SystemSummary }) {
  const navigate = useUiStore((st) => st.navigate);
  const items = listOf(s.recommendations) as Obj[];
  if (items.length === 0) return <p className="text-muted-foreground">No warnings — everything looks healthy.</p>;
  return (
    <ul className="flex flex-col gap-2">
      {items.map((r, i) => (
        <li key={i} className="flex items-start gap-2">
          <Badge variant={r.severity === 'warning' ? 'warning' : 'secondary'}>{textOf(r.severity)}</Badge>
          <button
            type="button"
            className="text-left hover:underline"
            onClick={() => {
              const to = r.module;
              if (isPageId(to)) navigate(to);
            }}
          >
            {textOf(r.text)}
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
              label={`${textOf(r.mount)} (${textOf(r.fstype)})`}
              value={finiteOrNull(r.used_pct)}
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

function LiveCard({ id, className }: { id: string; className?: string }) {
  const m = useUiStore((s) => s.metrics);
  const series = useUiStore((s) => s.series);
  const points = React.useMemo(() => series.slice(-300) as unknown as Obj[], [series]);
  let body: React.ReactNode = null;
  if (id === 'cpu') body = m ? <CpuBody m={m} points={points} /> : <StatusPanel>Waiting for first sample…</StatusPanel>;
  else if (m) {
    if (id === 'memory') body = <MemoryBody m={m} />;
    else if (id === 'disk') body = <DiskBody m={m} points={points} />;
    else if (id === 'network') body = <NetworkBody m={m} points={points} />;
    else if (id === 'gpu') body = <GpuBody m={m} />;
    else if (id === 'temps') body = <TempsBody m={m} />;
    else if (id === 'battery') body = <BatteryBody m={m} />;
  }
  return (
    <Card id={id} className={className} right={id === 'cpu' && m ? loadLine(m.load) : undefined}>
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
