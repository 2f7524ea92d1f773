import { RotateCw } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { formatBytes } from '@/lib/format';
import type { FailedUnit, HeavyServiceRow } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { DataTable, type Column } from '@/shared/data-table';
import { ServiceButtons } from '@/shared/service-buttons';
import { emptyWhenComplete, recentErrorsText } from './services';

const FAILED_COLUMNS: Column<FailedUnit>[] = [
  { key: 'unit', label: 'Unit' },
  { key: 'description', label: 'Description' },
  { key: 'user', label: 'User unit', render: (r) => (r.user ? 'Yes' : 'No') },
  {
    key: 'result',
    label: 'Result',
    render: (r) => <span className="whitespace-pre-wrap font-mono text-xs">{r.result}</span>,
  },
  { key: 'recent_errors', label: 'Last errors', render: (r) => recentErrorsText(r.recent_errors), text: (r) => recentErrorsText(r.recent_errors) },
];

export function FailedTab() {
  const q = useModuleQuery('services.failed', null, { live: true, refresh: 30 });
  return (
    <QueryView q={q} emptyText="No failed services." empty={emptyWhenComplete(q)}>
      {(rows) =>
        rows.length === 0 ? null : (
          <DataTable
            columns={FAILED_COLUMNS}
            rows={rows}
            rowKey={(r) => r.unit}
            actions={(r) => (
              <>
                <ActionButton action={{ kind: 'service', unit: r.unit, user: r.user === true, op: 'restart' }} icon={<RotateCw aria-hidden />}>
                  Restart
                </ActionButton>
                <ActionButton action={{ kind: 'service', unit: r.unit, user: r.user === true, op: 'reset_failed' }}>Reset</ActionButton>
              </>
            )}
          />
        )
      }
    </QueryView>
  );
}

export function HeavyTab() {
  const q = useModuleQuery('services.heavy');
  return (
    <QueryView q={q}>
      {(d) => {
        const excessive = new Set(d.excessive.map((r) => (r as HeavyServiceRow).unit));
        const columns: Column<HeavyServiceRow>[] = [
          { key: 'unit', label: 'Service' },
          { key: 'memory', label: 'Memory', align: 'right', render: (r) => formatBytes(r.memory) },
          { key: 'avg_cpu_pct_since_boot', label: 'Avg CPU % since boot', align: 'right' },
          {
            key: 'excessive',
            label: '',
            sort: false,
            render: (r) => (excessive.has(r.unit) ? <Badge variant="warning">excessive</Badge> : null),
          },
        ];
        return (
          <div className="flex flex-col gap-2">
            <p className="text-xs text-muted-foreground">{`Flagged when ${d.threshold}.`}</p>
            <DataTable
              columns={columns}
              rows={d.top as HeavyServiceRow[]}
              rowKey={(r) => r.unit}
              actions={(r) => <ServiceButtons row={r} />}
            />
          </div>
        );
      }}
    </QueryView>
  );
}
