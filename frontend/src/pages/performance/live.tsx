import * as React from 'react';
import { StatusPanel } from '@/components/query-view';
import { formatBytes, formatPercent, formatRate } from '@/lib/format';
import { useUiStore } from '@/lib/store';
import { textOf } from '@/lib/text';
import { Chart, timeSeriesOption } from '@/shared/chart';
import { SectionCard, StatTile } from '@/shared/page-header';
import { cpuGpuSeries, gpuLineNote, loadsText, perCoreOption, psiText, swapTile, twoDecimals } from './performance';

type Obj = Record<string, unknown>;

export function LiveTab() {
  const m = useUiStore((s) => s.metrics);
  const series = useUiStore((s) => s.series);
  const points = React.useMemo(() => series.slice(-600) as unknown as Obj[], [series]);
  const cpuLines = React.useMemo(() => cpuGpuSeries(points), [points]);
  const charts = React.useMemo(
    () => ({
      cpu: timeSeriesOption(points, cpuLines, { yMax: 100 }),
      mem: timeSeriesOption(points, [{ name: 'RAM', key: 'mem' }, { name: 'Swap', key: 'swap' }], { yFmt: (v) => formatBytes(v) }),
      load: timeSeriesOption(points, [{ name: 'Load 1m', key: 'load1' }], { area: false }),
      net: timeSeriesOption(points, [{ name: 'Down', key: 'rx' }, { name: 'Up', key: 'tx' }], { yFmt: formatRate }),
      disk: timeSeriesOption(points, [{ name: 'Read', key: 'rd' }, { name: 'Write', key: 'wr' }], { yFmt: formatRate }),
    }),
    [points, cpuLines],
  );
  const perCore = m?.per_core;
  const cores = React.useMemo(() => perCoreOption(perCore), [perCore]);
  if (!m) return <StatusPanel>Waiting for live samples…</StatusPanel>;
  const gpuNote = gpuLineNote(m.gpu, cpuLines.length > 1);
  const memPct = typeof m.mem_used === 'number' && typeof m.mem_total === 'number' && m.mem_total > 0 ? (m.mem_used / m.mem_total) * 100 : null;
  return (
    <div className="flex flex-col gap-6">
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 2xl:grid-cols-5">
        <StatTile label="CPU" value={formatPercent(m.cpu)} />
        <StatTile label="Memory" value={formatPercent(memPct)} sub={`${formatBytes(m.mem_used)} used`} />
        <StatTile label="Swap" value={swapTile(m.swap_used, m.swap_total)} sub={`in ${textOf(m.pswpin)} / out ${textOf(m.pswpout)} pages`} />
        <StatTile label="Load" value={twoDecimals(Array.isArray(m.load) ? m.load[0] : null)} sub={loadsText(m.load)} />
        <StatTile label="Pressure (PSI)" value={psiText(m.psi_cpu, m.psi_mem, m.psi_io)} sub="cpu / mem / io avg10 %" />
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <SectionCard title="CPU & GPU">
          <Chart option={charts.cpu} ariaLabel="CPU history" />
          {gpuNote && <p className="mt-2 text-xs text-muted-foreground">{gpuNote}</p>}
        </SectionCard>
        <SectionCard title="Per-core usage">
          <div data-bars={Array.isArray(perCore) ? perCore.length : 0}>
            <Chart option={cores} ariaLabel="Per core CPU" />
          </div>
        </SectionCard>
        <SectionCard title="Memory & swap">
          <Chart option={charts.mem} ariaLabel="Memory history" />
        </SectionCard>
        <SectionCard title="System load">
          <Chart option={charts.load} ariaLabel="Load history" />
        </SectionCard>
        <SectionCard title="Network">
          <Chart option={charts.net} ariaLabel="Network history" />
        </SectionCard>
        <SectionCard title="Disk I/O">
          <Chart option={charts.disk} ariaLabel="Disk history" />
        </SectionCard>
      </div>
    </div>
  );
}
