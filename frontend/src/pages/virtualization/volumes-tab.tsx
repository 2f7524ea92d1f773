import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { formatBytes, formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { listOf, textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';

type Row = Record<string, unknown>;

const usedBy = (r: Row) => listOf(r.used_by).map(textOf);

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Volume', className: 'font-mono text-xs break-all' },
  { key: 'driver', label: 'Driver' },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
  {
    key: 'used_by',
    label: 'Used by',
    text: (r) => usedBy(r).join(', ') || 'unused',
    render: (r) => usedBy(r).join(', ') || <span className="text-muted-foreground">unused</span>,
  },
  { key: 'compose_project', label: 'Compose' },
  { key: 'created', label: 'Created', render: (r) => formatDateTime(r.created) },
];

export function VolumesTab() {
  const volumes = useModuleQuery('containers.volumes');
  return (
    <QueryView q={volumes} empty={() => false}>
      {(rows) => (
        <div className="flex flex-col gap-3">
          <StatusPanel status="partial">
            Volumes usually contain databases and application data. They are never pruned automatically; deleting one requires typing its name and is blocked while any container uses it.
          </StatusPanel>
          <DataTable
            rows={rows as Row[]}
            rowKey={(r) => textOf(r.name)}
            columns={COLUMNS}
            actions={(r) => (
              <ActionButton
                variant="danger"
                disabled={usedBy(r).length > 0}
                action={{ kind: 'docker_volume_remove', name: textOf(r.name) }}
                invalidate={['containers.volumes']}
              >
                Delete…
              </ActionButton>
            )}
          />
        </div>
      )}
    </QueryView>
  );
}
