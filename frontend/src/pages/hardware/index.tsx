import * as React from 'react';
import { Cable, CircuitBoard, Cpu, Download, History, MemoryStick, Monitor, Stethoscope, Thermometer, Usb } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { saveFile } from '@/lib/download';
import { fetchQuery } from '@/lib/query';
import { notify } from '@/shared/notify';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { ChangeHistory } from '@/shared/change-history';
import { PageHeader } from '@/shared/page-header';
import { BoardTab, CpuTab, DiagnosticsTab, EventsTab, GpuTab, MemoryTab, SensorsTab } from './tabs';
import { DevicesTab } from './devices';
import { inventoryFileName, inventoryText } from './hardware';

const TABS: PageTab[] = [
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

// The inventory is collected only when asked for: it runs every hardware reader at once.
function ExportInventory() {
  const [busy, setBusy] = React.useState(false);
  const run = async () => {
    setBusy(true);
    try {
      const reply = await fetchQuery('hardware.inventory');
      saveFile(inventoryFileName(new Date()), inventoryText(reply), 'application/json');
    } catch (e) {
      notify.error(e, 'Export failed');
    } finally {
      setBusy(false);
    }
  };
  return (
    <Button variant="outline" disabled={busy} onClick={() => void run()}>
      <Download aria-hidden />
      {busy ? 'Collecting…' : 'Export inventory'}
    </Button>
  );
}

export default function HardwarePage() {
  return (
    <div>
      <PageHeader
        icon={Cpu}
        title="Hardware"
        description="Components, sensors, devices and diagnostics"
        queries={['hardware.cpu', 'hardware.sensors', 'hardware.usb']}
        actions={<ExportInventory />}
      />
      <PageTabs tabs={TABS} label="Hardware sections" />
    </div>
  );
}
