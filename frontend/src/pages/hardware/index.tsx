import { Cable, CircuitBoard, Cpu, History, MemoryStick, Monitor, Stethoscope, Thermometer, Usb } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { ChangeHistory } from '@/shared/change-history';
import { PageHeader } from '@/shared/page-header';
import { BoardTab, CpuTab, DiagnosticsTab, EventsTab, GpuTab, MemoryTab, SensorsTab } from './tabs';
import { DevicesTab } from './devices';

const TABS = [
  { value: 'cpu', label: 'CPU', icon: Cpu, body: <CpuTab /> },
  { value: 'mem', label: 'Memory', icon: MemoryStick, body: <MemoryTab /> },
  { value: 'board', label: 'Motherboard & BIOS', icon: CircuitBoard, body: <BoardTab /> },
  { value: 'gpu', label: 'GPU & displays', icon: Monitor, body: <GpuTab /> },
  { value: 'sensors', label: 'Sensors', icon: Thermometer, body: <SensorsTab /> },
  { value: 'devices', label: 'Devices', icon: Usb, body: <DevicesTab /> },
  { value: 'events', label: 'Connection events', icon: Cable, body: <EventsTab /> },
  { value: 'diag', label: 'Diagnostics', icon: Stethoscope, body: <DiagnosticsTab /> },
  {
    value: 'changes',
    label: 'Change history',
    icon: History,
    body: (
      <ChangeHistory
        name="changes.hardware"
        checkName="changes.hardware_check"
        title="Hardware change history"
        description="CPU, memory, internal disks, PCI devices, BIOS and battery are compared with the recorded baseline. Removable USB storage is ignored."
        itemsTitle="Recorded hardware"
      />
    ),
  },
];

export default function HardwarePage() {
  return (
    <div>
      <PageHeader
        icon={Cpu}
        title="Hardware"
        description="Components, sensors, devices and diagnostics"
        queries={['hardware.cpu', 'hardware.sensors', 'hardware.usb']}
      />
      <Tabs defaultValue="cpu">
        <TabsList aria-label="Hardware sections">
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
