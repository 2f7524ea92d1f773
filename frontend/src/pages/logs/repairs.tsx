import { QueryView } from '@/components/query-view';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { HistoryEntry } from '@/lib/queries';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';

const COLUMNS: Column<HistoryEntry>[] = [
  { key: 'ts', label: 'Time', className: 'whitespace-nowrap', render: (r) => formatDateTime(r.ts), text: (r) => formatDateTime(r.ts) },
  { key: 'title', label: 'Repair' },
  { key: 'result', label: 'Result', render: (r) => <StatusBadge s={r.result} /> },
  { key: 'verification', label: 'Verification' },
  { key: 'error', label: 'Error' },
];

export function RepairHistoryTab() {
  const q = useModuleQuery('logs.repair_history');
  return (
    <QueryView q={q} emptyText="No repairs performed yet.">
      {(rows) => <DataTable columns={COLUMNS} rows={rows} rowKey={(r) => String(r.id)} />}
    </QueryView>
  );
}
