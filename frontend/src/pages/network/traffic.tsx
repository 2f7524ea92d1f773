import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { formatRate } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { ProcessNetUse } from '@/lib/queries';
import type { UiState } from '@/lib/store';
import { textOf } from '@/lib/text';
import { Chart, LiveChart, timeSeriesOption } from '@/shared/chart';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { dailyUsageOption, THROUGHPUT_POINTS } from './helpers';

const throughputOption = (s: UiState) =>
  timeSeriesOption(
    s.series.slice(-THROUGHPUT_POINTS) as unknown as Record<string, unknown>[],
    [
      { name: 'Download', key: 'rx' },
      { name: 'Upload', key: 'tx' },
    ],
    { yFmt: formatRate, bytes: true },
  );

function LiveThroughput() {
  return <LiveChart option={throughputOption} height={220} ariaLabel="Network throughput" />;
}

export function TrafficTab() {
  const usage = useModuleQuery('network.usage');
  const procs = useModuleQuery('network.process_usage', null, { live: true, refresh: 10 });
  const dailyOption = React.useMemo(() => dailyUsageOption(usage.data?.daily), [usage.data]);
  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="Live upload / download">
        <LiveThroughput />
      </SectionCard>
      <SectionCard title="Bandwidth usage history (daily)">
        <QueryView q={usage} empty={(d) => !Array.isArray(d.daily) || d.daily.length === 0} emptyText="No usage history recorded yet.">
          {(data) => (
            <div className="flex flex-col gap-2">
              <Chart option={dailyOption} height={200} ariaLabel="Daily data usage" />
              {data.note && <p className="text-xs text-muted-foreground">{data.note}</p>}
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Per-process network activity">
        <QueryView q={procs} empty={() => false}>
          {(data) => (
            <DataTable<ProcessNetUse>
              rows={data.processes}
              rowKey={(r) => textOf(r.pid)}
              columns={[
                { key: 'name', label: 'Process' },
                { key: 'pid', label: 'PID' },
                { key: 'established', label: 'Connections', align: 'right' },
                { key: 'listening', label: 'Listening', align: 'right' },
                { key: 'peers', label: 'Remote peers', className: 'text-xs' },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
