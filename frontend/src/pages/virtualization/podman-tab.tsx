import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { ContainerButtons } from '@/shared/container-buttons';
import { DataTable, type Column } from '@/shared/data-table';

type Row = Record<string, unknown>;

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Container' },
  { key: 'image', label: 'Image' },
  { key: 'state', label: 'State', render: (r) => <StatusBadge s={r.state} /> },
  { key: 'status', label: 'Status' },
  { key: 'pod', label: 'Pod' },
];

const INVALIDATES = ['containers.podman'];

export function PodmanTab() {
  const podman = useModuleQuery('containers.podman', null, { live: true, refresh: 15 });
  return (
    <QueryView q={podman} empty={() => false}>
      {(d) => {
        const containers = d.containers as Row[];
        const images = d.images;
        return (
          <div className="flex flex-col gap-3">
            <div className="flex flex-wrap gap-2">
              <Badge variant="secondary">Rootless (your user)</Badge>
              <Badge variant="outline">{containers.length} containers</Badge>
              {images !== null && images !== undefined && <Badge variant="outline">{textOf(images)} images</Badge>}
            </div>
            <DataTable
              rows={containers}
              rowKey={(r) => textOf(r.full_id)}
              columns={COLUMNS}
              emptyText="No Podman containers."
              actions={(r) => <ContainerButtons engine="podman" id={textOf(r.full_id)} state={r.state} invalidate={INVALIDATES} />}
            />
          </div>
        );
      }}
    </QueryView>
  );
}
