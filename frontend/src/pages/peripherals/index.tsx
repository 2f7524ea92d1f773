import { AudioLines, Bluetooth, Camera, History, Monitor, Printer, Usb } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { PageHeader } from '@/shared/page-header';
import { AudioTab } from './audio';
import { CamerasTab } from './cameras';
import { BluetoothTab, HistoryTab, PrintersTab, UsbInputTab } from './devices';
import { DisplaysTab } from './displays';

const TABS = [
  { value: 'disp', label: 'Displays', icon: Monitor, body: <DisplaysTab /> },
  { value: 'audio', label: 'Audio', icon: AudioLines, body: <AudioTab /> },
  { value: 'bt', label: 'Bluetooth', icon: Bluetooth, body: <BluetoothTab /> },
  { value: 'print', label: 'Printers', icon: Printer, body: <PrintersTab /> },
  { value: 'cam', label: 'Cameras', icon: Camera, body: <CamerasTab /> },
  { value: 'usb', label: 'USB & input', icon: Usb, body: <UsbInputTab /> },
  { value: 'hist', label: 'Connection history', icon: History, body: <HistoryTab /> },
];

export default function PeripheralsPage() {
  return (
    <div>
      <PageHeader
        icon={Monitor}
        title="Displays, Audio, Bluetooth & Peripherals"
        description="Monitors, sound devices, Bluetooth, printers, cameras and USB"
        queries={['peripherals.displays', 'peripherals.audio', 'peripherals.bluetooth']}
      />
      <Tabs defaultValue="disp">
        <TabsList aria-label="Device sections">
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
