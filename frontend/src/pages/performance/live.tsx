import { StatusPanel } from '@/components/query-view';
import { formatBytes, formatPercent, formatRate } from '@/lib/format';
import { useUiStore, type UiState } from '@/lib/store';
import { textOf } from '@/lib/text';
import { LiveChart, timeSeriesOption, type Series } from '@/shared/chart';
import { LiveText } from '@/shared/live';
import { SectionCard, StatTile } from '@/shared/page-header';
import { cpuGpuSeries, gpuLineNote, loadsText, perCoreOption, psiText, swapTile, twoDecimals } from './performance';

type Obj = Record<string, unknown>;
type Live<T> = (s: UiState) => T;

const recent = (s: UiState) => s.series.slice(-600) as unknown as Obj[];
const MEM_LINES: Series[] = [
  { name: 'RAM', key: 'mem' },
  { name: 'Swap', key: 'swap' },
];
const LOAD_LINES: Series[] = [{ name: 'Load 1m', key: 'load1' }];
const NET_LINES: Series[] = [
  { name: 'Down', key: 'rx' },
  { name: 'Up', key: 'tx' },
];
const DISK_LINES: Series[] = [
  { name: 'Read', key: 'rd' },
  { name: 'Write', key: 'wr' },
];
const CHARTS: Record<'mem' | 'load' | 'net' | 'disk', Live<Obj>> = {
  mem: (s) => timeSeriesOption(recent(s), MEM_LINES, { yFmt: (v) => formatBytes(v), bytes: true }),
  load: (s) => timeSeriesOption(recent(s), LOAD_LINES, { area: false }),
  net: (s) => timeSeriesOption(recent(s), NET_LINES, { yFmt: formatRate, bytes: true }),
  disk: (s) => timeSeriesOption(recent(s), DISK_LINES, { yFmt: formatRate, bytes: true }),
};
const cpuOption = (s: UiState) => {
  const points = recent(s);
  return timeSeriesOption(points, cpuGpuSeries(points), { yMax: 100 });
};
const coresOption = (s: UiState) => perCoreOption(s.metrics?.per_core);
const followsCores = (s: UiState) => s.metrics?.per_core;
const memPctOf = (s: UiState) => {
  const m = s.metrics;
  return m && typeof m.mem_used === 'number' && typeof m.mem_total === 'number' && m.mem_total > 0 ? (m.mem_used / m.mem_total) * 100 : null;
};

const TILES: { label: string; value: Live<string>; sub?: Live<string> }[] = [
  { label: 'CPU', value: (s) => formatPercent(s.metrics?.cpu) },
  { label: 'Memory', value: (s) => formatPercent(memPctOf(s)), sub: (s) => `${formatBytes(s.metrics?.mem_used)} used` },
  {
    label: 'Swap',
    value: (s) => swapTile(s.metrics?.swap_used, s.metrics?.swap_total),
    sub: (s) => `in ${textOf(s.metrics?.pswpin)} / out ${textOf(s.metrics?.pswpout)} pages`,
  },
  { label: 'Load', value: (s) => twoDecimals(Array.isArray(s.metrics?.load) ? s.metrics.load[0] : null), sub: (s) => loadsText(s.metrics?.load) },
  { label: 'Pressure (PSI)', value: (s) => psiText(s.metrics?.psi_cpu, s.metrics?.psi_mem, s.metrics?.psi_io), sub: () => 'cpu / mem / io avg10 %' },
];

/**
 * The live tab renders when the samples start, when a GPU line comes or
 * its note changes and when the number of cores changes; each sample
 * rewrites the tiles' texts and the charts by themselves.
 */
export function LiveTab() {
  const started = useUiStore((s) => s.metrics !== null);
  const drawn = useUiStore((s) => cpuGpuSeries(recent(s)).length > 1);
  const gpuNote = useUiStore((s) => (s.metrics ? gpuLineNote(s.metrics.gpu, drawn) : null));
  const cores = useUiStore((s) => (Array.isArray(s.metrics?.per_core) ? s.metrics.per_core.length : 0));
  if (!started) return <StatusPanel>Waiting for live samples…</StatusPanel>;
  return (
    <div className="flex flex-col gap-6">
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 2xl:grid-cols-5">
        {TILES.map((t) => (
          <StatTile key={t.label} label={t.label} value={<LiveText text={t.value} />} sub={t.sub && <LiveText text={t.sub} />} />
        ))}
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <SectionCard title="CPU & GPU">
          <LiveChart option={cpuOption} ariaLabel="CPU history" />
          {gpuNote && <p className="mt-2 text-xs text-muted-foreground">{gpuNote}</p>}
        </SectionCard>
        <SectionCard title="Per-core usage">
          <div data-bars={cores}>
            <LiveChart option={coresOption} follows={followsCores} ariaLabel="Per core CPU" />
          </div>
        </SectionCard>
        <SectionCard title="Memory & swap">
          <LiveChart option={CHARTS.mem} ariaLabel="Memory history" />
        </SectionCard>
        <SectionCard title="System load">
          <LiveChart option={CHARTS.load} ariaLabel="Load history" />
        </SectionCard>
        <SectionCard title="Network">
          <LiveChart option={CHARTS.net} ariaLabel="Network history" />
        </SectionCard>
        <SectionCard title="Disk I/O">
          <LiveChart option={CHARTS.disk} ariaLabel="Disk history" />
        </SectionCard>
      </div>
    </div>
  );
}
