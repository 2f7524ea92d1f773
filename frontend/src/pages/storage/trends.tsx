import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { UsageHistory } from '@/lib/queries';
import { Chart, timeSeriesOption } from '@/shared/chart';
import { DataTable } from '@/shared/data-table';
import { daysUntilFullText, trendTooShort, usageSeries } from './model';

function TrendView({ data }: { data: UsageHistory }) {
  const option = React.useMemo(() => {
    const { mounts, rows } = usageSeries(data.points);
    return timeSeriesOption(
      rows,
      mounts.map((m) => ({ name: m, key: m })),
      { yFmt: (v) => formatBytes(v), area: false },
    );
  }, [data.points]);
  return (
    <div className="flex flex-col gap-4">
      <div className="surface p-4">
        <Chart option={option} height={260} ariaLabel="Storage usage history" />
      </div>
      <DataTable
        search={false}
        rows={data.trend}
        rowKey={(r, i) => r.mount || String(i)}
        columns={[
          { key: 'mount', label: 'Mount' },
          { key: 'change', label: 'Change', align: 'right', render: (r) => formatBytes(r.change) },
          {
            key: 'per_day',
            label: 'Per day',
            align: 'right',
            render: (r) => (trendTooShort(r) ? '—' : formatBytes(r.per_day)),
          },
          {
            key: 'days_observed',
            label: 'Days observed',
            align: 'right',
            render: (r) => r.days_observed.toFixed(1),
          },
          {
            key: 'days_until_full',
            label: 'Projected full in',
            render: (r) => (trendTooShort(r) ? 'Not enough history yet' : daysUntilFullText(r.days_until_full)),
          },
        ]}
      />
      {data.note && <p className="text-xs text-muted-foreground">{data.note}</p>}
    </div>
  );
}

export function TrendsTab() {
  const q = useModuleQuery('storage.history');
  return (
    <QueryView
      q={q}
      empty={(d) => d.points.length === 0}
      emptyText="Storage usage is recorded hourly by the background recorder; check back later."
    >
      {(d) => <TrendView data={d} />}
    </QueryView>
  );
}
