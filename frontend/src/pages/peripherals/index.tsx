import { AudioLines, Bluetooth, Camera, History, Monitor, Printer, Usb } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { AudioTab } from './audio';
import { CamerasTab } from './cameras';
import { BluetoothTab, HistoryTab, PrintersTab, UsbInputTab } from './devices';
import { DisplaysTab } from './displays';

const TABS: PageTab[] = [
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
      <PageTabs tabs={TABS} label="Device sections" />
    </div>
  );
}
