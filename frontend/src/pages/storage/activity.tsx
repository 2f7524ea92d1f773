import { QueryView } from '@/components/query-view';
import { formatRate } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { useUiStore, type UiState } from '@/lib/store';
import { listOf, memberOf, textOf } from '@/lib/text';
import { LiveChart, timeSeriesOption } from '@/shared/chart';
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
    { yFmt: (v) => formatRate(v) },
  );

export function ActivityTab() {
  const disks = useUiStore((s) => memberOf(s.metrics, 'disks'));
  const top = useModuleQuery('processes.top', null, { live: true, refresh: 5 });
  return (
    <div className="flex flex-col gap-5">
      <SectionCard title="Throughput (live)">
        <LiveChart option={throughputOption} height={220} ariaLabel="Disk throughput" />
        <div className="mt-4 grid gap-4 sm:grid-cols-3">
          {listOf(disks).map((d, i) => (
            <StatTile
              key={textOf(memberOf(d, 'name')) || i}
              label={textOf(memberOf(d, 'name'))}
              value={`${textOf(memberOf(d, 'util'))}% busy`}
              sub={`R ${formatRate(memberOf(d, 'read_bps'))} · W ${formatRate(memberOf(d, 'write_bps'))}`}
            />
          ))}
        </div>
      </SectionCard>
      <SectionCard title="Disk-intensive processes">
        <QueryView q={top}>
          {(t) => (
            <DataTable
              search={false}
              rows={listOf(t.disk) as Record<string, unknown>[]}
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
