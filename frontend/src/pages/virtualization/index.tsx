import { Boxes, Container } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { PageHeader, StatTile } from '@/shared/page-header';
import { ComposeTab } from './compose-tab';
import { ContainersTab } from './containers-tab';
import { DiskTab } from './disk-tab';
import { HealthTab } from './health-tab';
import { ImagesTab } from './images-tab';
import { NetworksTab } from './networks-tab';
import { PodmanTab } from './podman-tab';
import { VmTab } from './vm-tab';
import { VolumesTab } from './volumes-tab';

const TABS: PageTab[] = [
  { value: 'c', label: 'Containers', body: () => <ContainersTab /> },
  { value: 'i', label: 'Images', body: () => <ImagesTab /> },
  { value: 'v', label: 'Volumes', body: () => <VolumesTab /> },
  { value: 'n', label: 'Networks', body: () => <NetworksTab /> },
  { value: 'd', label: 'Disk usage', body: () => <DiskTab /> },
  { value: 'compose', label: 'Compose', body: () => <ComposeTab /> },
  { value: 'h', label: 'Health', body: () => <HealthTab /> },
  { value: 'podman', label: 'Podman', body: () => <PodmanTab /> },
  { value: 'vm', label: 'Virtual machines', body: () => <VmTab /> },
];

export default function VirtualizationPage() {
  const overview = useModuleQuery('containers.overview', null, { live: true, refresh: 30 });
  return (
    <div className="flex flex-col">
      <PageHeader
        icon={Boxes}
        title="Containers & Virtual Machines"
        description="Docker (Engine API), Compose, Podman, KVM/libvirt"
        queries={['containers.overview', 'containers.list']}
        updatedAt={overview.collectedAt}
      />
      <div className="mb-6">
        <QueryView q={overview}>
          {(o) => (
            <div className="grid gap-4 sm:grid-cols-2 xl:grid-cols-5">
              <StatTile
                label="Docker"
                icon={Container}
                value={o.server_version || '—'}
                sub={`API ${o.api_version} · ${o.driver}`}
              />
              <StatTile label="Running" value={textOf(o.running) || '—'} />
              <StatTile label="Stopped" value={textOf(o.stopped) || '—'} />
              <StatTile label="Images" value={textOf(o.images) || '—'} />
              <StatTile
                label="Compose"
                value={o.compose || 'not installed'}
                sub={o.podman === true ? 'Podman also installed' : undefined}
              />
            </div>
          )}
        </QueryView>
      </div>
      <PageTabs tabs={TABS} />
    </div>
  );
}
