import { Cpu, HardDrive, ListChecks, TriangleAlert, Wrench } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { PageHeader } from '@/shared/page-header';
import { CompatTab } from './compat';
import { FirmwareTab } from './firmware';
import { InstalledTab, ModulesTab } from './installed';

const TABS = [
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
      <Tabs defaultValue="inst">
        <TabsList aria-label="Driver sections">
          {TABS.map(({ value, label, icon: Icon }) => (
            <TabsTrigger key={value} value={value}>
              <Icon aria-hidden />
              {label}
            </TabsTrigger>
          ))}
        </TabsList>
        {TABS.map(({ value, body }) => (
          <TabsContent key={value} value={value}>
            {body}
          </TabsContent>
        ))}
      </Tabs>
    </div>
  );
}
