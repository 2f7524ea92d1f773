import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { formatRate } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { useUiStore, type UiState } from '@/lib/store';
import { listOf, memberOf, textOf } from '@/lib/text';
import { LiveChart, timeSeriesOption } from '@/shared/chart';
import { LiveText } from '@/shared/live';
import { DataTable } from '@/shared/data-table';
import { SectionCard, StatTile } from '@/shared/page-header';

export const THROUGHPUT_POINTS = 600;

const throughputOption = (s: UiState) =>
  timeSeriesOption(
    s.series.slice(-THROUGHPUT_POINTS) as unknown as Record<string, unknown>[],
    [
      { name: 'Read', key: 'rd' },
      { name: 'Write', key: 'wr' },
    ],
    { yFmt: formatRate, bytes: true },
  );

const diskAt = (s: UiState, i: number) => listOf(memberOf(s.metrics, 'disks'))[i];

/** A disk's tile: its figures follow the live samples by themselves. */
function DiskTile({ i, name }: { i: number; name: string }) {
  const busy = React.useCallback((s: UiState) => `${textOf(memberOf(diskAt(s, i), 'util'))}% busy`, [i]);
  const rates = React.useCallback((s: UiState) => {
    const d = diskAt(s, i);
    return `R ${formatRate(memberOf(d, 'read_bps'))} · W ${formatRate(memberOf(d, 'write_bps'))}`;
  }, [i]);
  return <StatTile label={name} value={<LiveText text={busy} />} sub={<LiveText text={rates} titled />} />;
}

export function ActivityTab() {
  // The tiles render when the disks come, go or change places; a sample rewrites their figures alone.
  const shape = useUiStore((s) => JSON.stringify(listOf(memberOf(s.metrics, 'disks')).map((d) => textOf(memberOf(d, 'name')))));
  const names = React.useMemo(() => JSON.parse(shape) as string[], [shape]);
  const top = useModuleQuery('processes.top', null, { live: true, refresh: 5 });
  return (
    <div className="flex flex-col gap-5">
      <SectionCard title="Throughput (live)">
        <LiveChart option={throughputOption} height={220} ariaLabel="Disk throughput" />
        <div className="mt-4 grid gap-4 sm:grid-cols-3">
          {names.map((name, i) => (
            <DiskTile key={name || i} i={i} name={name} />
          ))}
        </div>
      </SectionCard>
      <SectionCard title="Disk-intensive processes">
        <QueryView q={top}>
          {(t) => (
            <DataTable
              search={false}
              rows={t.disk as Record<string, unknown>[]}
              rowKey={(r, i) => textOf(r.pid) || String(i)}
              columns={[
                { key: 'name', label: 'Process' },
                { key: 'pid', label: 'PID' },
                { key: 'user', label: 'User' },
                { key: 'read_bps', label: 'Read', align: 'right', render: (r) => formatRate(r.read_bps) },
                { key: 'write_bps', label: 'Write', align: 'right', render: (r) => formatRate(r.write_bps) },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
