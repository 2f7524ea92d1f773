import { Battery, CalendarClock, Gauge, Moon, Power, Zap } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { BatteryTab } from './battery';
import { ConsumersTab, ProfilesTab, ScheduleTab } from './profiles';
import { SettingsTab } from './settings';

const TABS: PageTab[] = [
  { value: 'bat', label: 'Battery', icon: Battery, body: <BatteryTab /> },
  { value: 'prof', label: 'Profiles', icon: Gauge, body: <ProfilesTab /> },
  { value: 'set', label: 'Screen, sleep & lid', icon: Moon, body: <SettingsTab /> },
  { value: 'cons', label: 'Consumers & tips', icon: Zap, body: <ConsumersTab /> },
  { value: 'sched', label: 'Shutdown schedule', icon: CalendarClock, body: <ScheduleTab /> },
];

export default function PowerPage() {
  return (
    <div>
      <PageHeader
        icon={Power}
        title="Power & Battery"
        description="Battery health, power profiles, sleep and lid settings"
        queries={['power.battery', 'power.profiles', 'power.settings']}
      />
      <PageTabs tabs={TABS} label="Power sections" />
    </div>
  );
}
