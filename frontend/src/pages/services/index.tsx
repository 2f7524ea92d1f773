import { Activity, AlarmClock, CircleX, Flame, ListTree, Power, Rocket, Timer, UserCog } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { ProcessTable } from '@/shared/process-table';
import { BootTab } from './boot';
import { FailedTab, HeavyTab } from './failed-heavy';
import { ProcessTreeTab } from './process-tree';
import { ScheduledTab } from './scheduled';
import { ServiceTable } from './service-table';
import { StartupTab } from './startup';

const TABS: PageTab[] = [
  { value: 'sys', label: 'System services', icon: Power, body: () => <ServiceTable user={false} /> },
  { value: 'user', label: 'User services', icon: UserCog, body: () => <ServiceTable user /> },
  { value: 'failed', label: 'Failed', icon: CircleX, body: () => <FailedTab /> },
  { value: 'heavy', label: 'Resource-heavy', icon: Flame, body: () => <HeavyTab /> },
  { value: 'startup', label: 'Startup apps', icon: Rocket, body: () => <StartupTab /> },
  { value: 'sched', label: 'Scheduled tasks', icon: Timer, body: () => <ScheduledTab /> },
  { value: 'boot', label: 'Boot analysis', icon: AlarmClock, body: () => <BootTab /> },
  { value: 'procs', label: 'Processes', icon: Activity, body: () => <ProcessTable /> },
  { value: 'tree', label: 'Process tree', icon: ListTree, body: () => <ProcessTreeTab /> },
];

export default function ServicesPage() {
  return (
    <div>
      <PageHeader
        icon={Activity}
        title="Startup, Services & Processes"
        description="systemd services, startup applications, scheduled tasks and processes"
        queries={['services.list', 'processes.list', 'services.startup']}
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
