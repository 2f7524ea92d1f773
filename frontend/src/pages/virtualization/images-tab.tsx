import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { formatBytes, formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { imageTags, shortImageId } from './virt';

type Row = Record<string, unknown>;

const COLUMNS: Column<Row>[] = [
  {
    key: 'tags',
    label: 'Image',
    text: (r) => imageTags(r.tags) ?? 'untagged',
    render: (r) => imageTags(r.tags) ?? <i className="text-muted-foreground">untagged</i>,
  },
  { key: 'id', label: 'ID', className: 'font-mono text-xs', text: (r) => shortImageId(r.id), render: (r) => shortImageId(r.id) },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
  { key: 'created', label: 'Created', render: (r) => formatDateTime(r.created) },
  {
    key: 'in_use',
    label: 'Used by containers',
    render: (r) => (r.in_use === true ? <Badge>in use</Badge> : r.dangling === true ? <Badge variant="secondary">dangling</Badge> : null),
  },
];

export function ImagesTab() {
  const images = useModuleQuery('containers.images');
  return (
    <QueryView q={images} empty={() => false}>
      {(rows) => (
        <div className="flex flex-col gap-3">
          <div>
            <ActionButton action={{ kind: 'docker_prune', target: 'images' }} invalidate={['containers.images', 'containers.df']}>
              Remove dangling images
            </ActionButton>
          </div>
          <DataTable
            rows={rows as Row[]}
            rowKey={(r) => textOf(r.id)}
            columns={COLUMNS}
            actions={(r) =>
              r.in_use === true ? null : (
                <ActionButton variant="danger" action={{ kind: 'docker_image_remove', id: textOf(r.id) }} invalidate={['containers.images']}>
                  Remove
                </ActionButton>
              )
            }
          />
        </div>
      )}
    </QueryView>
  );
}
