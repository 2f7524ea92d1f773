import { QueryView } from '@/components/query-view';
import { formatBytes, formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';

type Row = Record<string, unknown>;

const COLUMNS: Column<Row>[] = [
  { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
  { key: 'name', label: 'Job' },
  { key: 'result', label: 'Result', render: (r) => <StatusBadge s={r.result} /> },
  { key: 'bytes', label: 'Size', align: 'right', render: (r) => formatBytes(r.bytes) },
  {
    key: 'error',
    label: 'Error / detail',
    text: (r) => textOf(r.error) || textOf(r.detail),
    render: (r) => textOf(r.error) || textOf(r.detail),
  },
];

export function HistoryTab() {
  const history = useModuleQuery('backup.history', null, { live: true, refresh: 30 });
  return (
    <QueryView q={history} emptyText="No backup runs yet.">
      {(rows) => <DataTable rows={rows as unknown as Row[]} rowKey={(_r, i) => String(i)} columns={COLUMNS} />}
    </QueryView>
  );
}
