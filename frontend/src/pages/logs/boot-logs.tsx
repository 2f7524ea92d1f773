import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { BootEntry } from '@/lib/queries';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { LogViewer } from '@/shared/log-viewer';
import { bootShutdown } from './logs-model';

const COLUMNS: Column<BootEntry>[] = [
  { key: 'index', label: 'Boot' },
  { key: 'first', label: 'Started', render: (b) => formatDateTime(b.first), text: (b) => formatDateTime(b.first) },
  { key: 'last', label: 'Last entry', render: (b) => formatDateTime(b.last), text: (b) => formatDateTime(b.last) },
  { key: 'errors', label: 'Errors', align: 'right' },
  {
    key: 'shutdown',
    label: 'Shutdown',
    sort: false,
    render: (b) => {
      const state = bootShutdown(b);
      if (state === 'current') return <Badge>current</Badge>;
      if (state === 'ok') return <StatusBadge s="ok" />;
      return <Badge variant="warning">unclean</Badge>;
    },
  },
];

export function BootLogsTab() {
  const q = useModuleQuery('logs.boots');
  const [boot, setBoot] = React.useState<string | null>(null);
  return (
    <div className="flex flex-col gap-4">
      {/* No boot listed is empty: where the journal could not be read, only its reason shows. */}
      <QueryView q={q} empty={(d) => !Array.isArray(d?.boots) || d.boots.length === 0} emptyText="No boots recorded.">
        {(d) => (
          <>
            <DataTable columns={COLUMNS} rows={d.boots} rowKey={(b) => String(b.boot_id)} search={false} onRowClick={(b) => setBoot(String(b.boot_id))} />
            <p className="text-xs text-muted-foreground">{`${d.note ?? ''} Click a boot to view its log.`.trim()}</p>
          </>
        )}
      </QueryView>
      {boot !== null && <LogViewer key={boot} initial={{ source: 'boot', boot, since: '' }} />}
    </div>
  );
}
