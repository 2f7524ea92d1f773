import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';

type Row = Record<string, unknown>;

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Network' },
  { key: 'driver', label: 'Driver' },
  { key: 'scope', label: 'Scope' },
  { key: 'subnet', label: 'Subnet', className: 'font-mono text-xs' },
  { key: 'gateway', label: 'Gateway', className: 'font-mono text-xs' },
  { key: 'containers', label: 'Containers' },
  { key: 'internal', label: 'Internal' },
];

export function NetworksTab() {
  const networks = useModuleQuery('containers.networks');
  return (
    <QueryView q={networks} empty={() => false}>
      {(rows) => (
        <div className="flex flex-col gap-3">
          <div>
            <ActionButton action={{ kind: 'docker_prune', target: 'networks' }} invalidate={['containers.networks']}>
              Remove unused networks
            </ActionButton>
          </div>
          <DataTable rows={rows as Row[]} rowKey={(r) => textOf(r.id)} columns={COLUMNS} />
        </div>
      )}
    </QueryView>
  );
}
