import { Cpu, HardDrive, ListChecks, TriangleAlert, Wrench } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { CompatTab } from './compat';
import { FirmwareTab } from './firmware';
import { InstalledTab, ModulesTab } from './installed';

const TABS: PageTab[] = [
  { value: 'inst', label: 'Installed drivers', icon: Cpu, body: <InstalledTab /> },
  { value: 'mod', label: 'Kernel modules', icon: ListChecks, body: <ModulesTab /> },
  { value: 'fw', label: 'Firmware', icon: HardDrive, body: <FirmwareTab /> },
  { value: 'compat', label: 'Compatibility & troubleshooting', icon: TriangleAlert, body: <CompatTab /> },
];

export default function DriversPage() {
  return (
    <div>
      <PageHeader
        icon={Wrench}
        title="Drivers & Firmware"
        description="Installed drivers, kernel modules, LVFS firmware and compatibility"
        queries={['drivers.list', 'drivers.modules', 'drivers.firmware']}
      />
      <PageTabs tabs={TABS} label="Driver sections" />
    </div>
  );
}
