import { DASH, countOf } from '@/lib/format';
import { Cpu, Keyboard, Speaker, Usb, Wifi } from 'lucide-react';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { CodeBlock } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { AudioHardware, InputDevice, NetAdapter, PciRecord, UsbDevice } from '@/lib/queries';
import { DataTable, type Column } from '@/shared/data-table';
import { usbDrivers } from './hardware';

const byPosition = (_row: unknown, i: number) => String(i);

const USB_COLUMNS: Column<UsbDevice>[] = [
  { key: 'product', label: 'Device' },
  { key: 'manufacturer', label: 'Manufacturer' },
  { key: 'kind', label: 'Kind' },
  { key: 'vendor_id', label: 'ID', render: (r) => `${r.vendor_id}:${r.product_id ?? DASH}` },
  { key: 'speed_mbps', label: 'Speed (Mb/s)' },
  { key: 'bus_path', label: 'Port' },
  {
    key: 'drivers',
    label: 'Drivers',
    text: (r) => usbDrivers(r) ?? 'no driver',
    render: (r) => usbDrivers(r) ?? <Badge variant="warning">no driver</Badge>,
  },
];

function UsbDevices() {
  const q = useModuleQuery('hardware.usb', null, { live: true, refresh: 10 });
  return (
    <QueryView q={q}>
      {(list) => <DataTable columns={USB_COLUMNS} rows={list} rowKey={(r) => r.bus_path} />}
    </QueryView>
  );
}

const PCI_COLUMNS: Column<PciRecord>[] = [
  { key: 'slot', label: 'Slot' },
  { key: 'class', label: 'Class' },
  { key: 'vendor', label: 'Vendor' },
  { key: 'device', label: 'Device' },
  // Only the count above says which devices lack a driver they need (a bridge needs none): no warning per row here.
  { key: 'driver', label: 'Driver', render: (r) => r.driver ?? <span className="text-muted-foreground">none</span> },
];

function PciDevices() {
  const q = useModuleQuery('hardware.pci');
  return (
    <QueryView q={q} empty={(d) => d?.devices.length === 0}>
      {(d) => {
        const without = d?.without_driver ?? 0;
        return (
          <div className="flex flex-col gap-3">
            {without > 0 && <StatusPanel>{`${countOf(without, 'device')} ${without === 1 ? 'lacks a driver it needs' : 'lack a driver they need'} — see Drivers → Compatibility.`}</StatusPanel>}
            <DataTable columns={PCI_COLUMNS} rows={d?.devices ?? []} rowKey={(r, i) => r.slot ?? String(i)} />
          </div>
        );
      }}
    </QueryView>
  );
}

const NET_COLUMNS: Column<NetAdapter>[] = [
  { key: 'name', label: 'Interface' },
  { key: 'wireless', label: 'Wi-Fi' },
  { key: 'driver', label: 'Driver' },
  { key: 'driver_version', label: 'Driver version' },
  { key: 'mac', label: 'MAC' },
  { key: 'state', label: 'State' },
  { key: 'speed_mbps', label: 'Link Mb/s' },
];

function NetworkDevices() {
  const q = useModuleQuery('hardware.network');
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => {
        const bt = d.bluetooth.map((b) => `${b.name} (${b.driver ?? DASH})`);
        return (
          <div className="flex flex-col gap-3">
            <DataTable
              columns={NET_COLUMNS}
              rows={d.interfaces.filter((i) => i.physical)}
              rowKey={(r) => r.name}
            />
            <p className="text-[13px]">Bluetooth: {bt.length > 0 ? bt.join(', ') : 'no adapter'}</p>
          </div>
        );
      }}
    </QueryView>
  );
}

const AUDIO_COLUMNS: Column<AudioHardware['controllers'][number]>[] = [
  { key: 'device', label: 'Controller' },
  { key: 'driver', label: 'Driver' },
];

function AudioDevices() {
  const q = useModuleQuery('hardware.audio');
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-3">
          <DataTable columns={AUDIO_COLUMNS} rows={d.controllers} rowKey={(r, i) => r.slot ?? String(i)} search={false} />
          <CodeBlock value={d.alsa_cards.map((c) => c.card).join('\n')} />
        </div>
      )}
    </QueryView>
  );
}

const INPUT_COLUMNS: Column<InputDevice>[] = [
  { key: 'name', label: 'Device' },
  { key: 'kind', label: 'Kind' },
  { key: 'bus', label: 'Bus' },
  { key: 'handlers', label: 'Handlers' },
];

function InputDevices() {
  const q = useModuleQuery('hardware.input');
  return <QueryView q={q}>{(list) => <DataTable columns={INPUT_COLUMNS} rows={list} rowKey={byPosition} />}</QueryView>;
}

const INNER = [
  { value: 'usb', label: 'USB', icon: Usb, body: <UsbDevices /> },
  { value: 'pci', label: 'PCI/PCIe', icon: Cpu, body: <PciDevices /> },
  { value: 'net', label: 'Network/Wi-Fi/Bluetooth', icon: Wifi, body: <NetworkDevices /> },
  { value: 'audio', label: 'Audio', icon: Speaker, body: <AudioDevices /> },
  { value: 'input', label: 'Keyboard & mouse', icon: Keyboard, body: <InputDevices /> },
];

export function DevicesTab() {
  // The other lists start with the tab, so switching between them shows answers at once.
  useModuleQuery('hardware.pci');
  useModuleQuery('hardware.input');
  useModuleQuery('hardware.audio');
  useModuleQuery('hardware.network');
  return (
    <Tabs defaultValue="usb">
      <TabsList aria-label="Device kinds">
        {INNER.map(({ value, label, icon: Icon }) => (
          <TabsTrigger key={value} value={value}>
            <Icon aria-hidden />
            {label}
          </TabsTrigger>
        ))}
      </TabsList>
      {INNER.map(({ value, body }) => (
        <TabsContent key={value} value={value}>
          {body}
        </TabsContent>
      ))}
    </Tabs>
  );
}
