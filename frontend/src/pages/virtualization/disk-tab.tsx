import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { StatTile } from '@/shared/page-header';
import { Chart } from '@/shared/chart';
import { diskRingOption } from './virt';

const INVALIDATES = ['containers.df'];

export function DiskTab() {
  const df = useModuleQuery('containers.df');
  const data = df.isError ? undefined : df.data;
  const option = React.useMemo(() => diskRingOption(data), [data]);
  return (
    <QueryView q={df} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <div className="grid gap-4 sm:grid-cols-2 xl:grid-cols-5">
            <StatTile label="Total" value={formatBytes(d.total)} />
            <StatTile label="Images" value={formatBytes(d.images)} sub={`${formatBytes(d.images_unused)} unused`} />
            <StatTile label="Containers" value={formatBytes(d.containers)} />
            <StatTile label="Volumes" value={formatBytes(d.volumes)} />
            <StatTile
              label="Build cache"
              value={formatBytes(d.build_cache)}
              sub={`${formatBytes(d.build_cache_reclaimable)} reclaimable`}
            />
          </div>
          <div className="surface p-4">
            <Chart option={option} height={220} ariaLabel="Docker disk usage" />
          </div>
          <div className="flex flex-wrap gap-2">
            <ActionButton action={{ kind: 'docker_prune', target: 'containers' }} invalidate={INVALIDATES}>
              Remove stopped containers
            </ActionButton>
            <ActionButton action={{ kind: 'docker_prune', target: 'images' }} invalidate={INVALIDATES}>
              Remove dangling images
            </ActionButton>
            <ActionButton action={{ kind: 'docker_prune', target: 'build' }} invalidate={INVALIDATES}>
              Clear build cache
            </ActionButton>
          </div>
        </div>
      )}
    </QueryView>
  );
}
