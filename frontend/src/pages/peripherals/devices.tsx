import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { KeyValueGrid } from '@/components/ui/values';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { BluetoothDevice, InputDevice, PrinterQueue, Printers, UsbDevice } from '@/lib/queries';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { btActions, keyboardsAndMice, rfkillBlocked, type BtOp } from './peripherals';

// Connection events as the log keeps them.
type Row = Record<string, unknown>;
const byPosition = (_row: unknown, i: number) => String(i);
const BT = ['peripherals.bluetooth'];

const DEVICE_COLUMNS: Column<BluetoothDevice>[] = [
  { key: 'name', label: 'Device' },
  { key: 'address', label: 'Address', className: 'font-mono text-xs' },
  { key: 'icon', label: 'Type' },
  { key: 'paired', label: 'Paired' },
  { key: 'trusted', label: 'Trusted' },
  {
    key: 'connected',
    label: 'Connected',
    text: (d) => (d.connected === true ? 'connected' : ''),
    render: (d) => (d.connected === true ? <StatusBadge s="connected" /> : null),
  },
  { key: 'battery', label: 'Battery', render: (d) => (d.battery === null ? '' : `${d.battery}%`) },
  { key: 'rssi', label: 'Signal' },
];

const OP_BUTTON: Record<BtOp, { label: string; danger?: boolean; everything?: boolean }> = {
  pair: { label: 'Pair' },
  trust: { label: 'Trust', everything: true },
  connect: { label: 'Connect' },
  disconnect: { label: 'Disconnect' },
  remove: { label: 'Remove', danger: true },
};

export function BluetoothTab() {
  const q = useModuleQuery('peripherals.bluetooth', null, { live: true, refresh: 10 });
  return (
    <QueryView q={q} empty={() => false}>
      {(bt) => {
        const adapters = bt.adapters;
        return (
          <div className="flex flex-col gap-4">
            {adapters.length === 0 ? (
              <StatusPanel status="unsupported">No Bluetooth adapter.</StatusPanel>
            ) : (
              adapters.map((a) => (
                <div key={a.path} className="surface flex flex-wrap items-center gap-3 px-5 py-3 text-[13px]">
                  <b>{a.name}</b>
                  <span className="font-mono text-xs text-muted-foreground">{a.address}</span>
                  <span className="flex items-center gap-1.5">
                    · powered <StatusBadge s={a.powered === true ? 'enabled' : 'disabled'} />
                  </span>
                  <span className="ml-auto flex gap-2">
                    <ActionButton action={{ kind: 'bt_power', on: a.powered !== true }} invalidate={BT}>
                      {a.powered === true ? 'Turn off' : 'Turn on'}
                    </ActionButton>
                    <ActionButton action={{ kind: 'bt_scan', seconds: 10 }} invalidate={BT} disabled={a.powered !== true}>
                      Scan 10 s
                    </ActionButton>
                  </span>
                </div>
              ))
            )}
            {rfkillBlocked(bt.rfkill) && (
              <StatusPanel>Bluetooth is blocked by rfkill (airplane mode or hardware switch).</StatusPanel>
            )}
            <DataTable
              columns={DEVICE_COLUMNS}
              rows={bt.devices as BluetoothDevice[]}
              rowKey={(d) => d.address}
              actions={(d) =>
                btActions(d).map((op) => {
                  const b = OP_BUTTON[op];
                  return (
                    <ActionButton
                      key={op}
                      action={{ kind: 'bt_device', address: d.address, op }}
                      invalidate={b.everything ? undefined : BT}
                      variant={b.danger ? 'danger' : 'outline'}
                    >
                      {b.label}
                    </ActionButton>
                  );
                })
              }
            />
          </div>
        );
      }}
    </QueryView>
  );
}

const PRINTER_COLUMNS: Column<PrinterQueue>[] = [
  { key: 'name', label: 'Printer' },
  { key: 'enabled', label: 'State', render: (p) => <StatusBadge s={p.enabled === true ? 'enabled' : 'disabled'} /> },
  { key: 'status', label: 'Status' },
  { key: 'description', label: 'Description' },
  { key: 'location', label: 'Location' },
  { key: 'alerts', label: 'Alerts' },
];

const JOB_COLUMNS: Column<Printers['jobs'][number]>[] = [
  { key: 'job', label: 'Job' },
  { key: 'user', label: 'User' },
  { key: 'size', label: 'Size' },
  { key: 'raw', label: 'Details' },
];

export function PrintersTab() {
  const q = useModuleQuery('peripherals.printers', null, { live: true, refresh: 15 });
  const PR = ['peripherals.printers'];
  return (
    <QueryView q={q} empty={() => false}>
      {(p) => (
        <div className="flex flex-col gap-4">
          <KeyValueGrid
            fields={[
              ['Default printer', p?.default],
              ['Scheduler', p?.scheduler],
            ]}
          />
          <DataTable
            columns={PRINTER_COLUMNS}
            rows={p.printers as PrinterQueue[]}
            rowKey={(r) => r.name}
            search={false}
            emptyText="No printers configured. Add printers in Settings → Printers."
            actions={(r) => (
              <>
                <ActionButton action={{ kind: 'printer_set', printer: r.name, enabled: r.enabled !== true }} invalidate={PR}>
                  {r.enabled === true ? 'Pause' : 'Resume'}
                </ActionButton>
                <ActionButton action={{ kind: 'printer_test_page', printer: r.name }}>Test page</ActionButton>
              </>
            )}
          />
          <SectionCard title="Print queue">
            <DataTable
              columns={JOB_COLUMNS}
              rows={p.jobs}
              rowKey={(r) => r.job}
              search={false}
              emptyText="Queue is empty."
              actions={(r) => (
                <ActionButton action={{ kind: 'printer_job_cancel', job: r.job }} invalidate={PR}>
                  Cancel
                </ActionButton>
              )}
            />
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}

const USB_COLUMNS: Column<UsbDevice>[] = [
  { key: 'product', label: 'Device' },
  { key: 'manufacturer', label: 'Maker' },
  { key: 'kind', label: 'Kind' },
  { key: 'speed_mbps', label: 'Speed' },
  { key: 'bus_path', label: 'Port' },
];

const INPUT_COLUMNS: Column<InputDevice>[] = [
  { key: 'name', label: 'Device' },
  { key: 'kind', label: 'Kind' },
  { key: 'bus', label: 'Bus' },
];

export function UsbInputTab() {
  const usb = useModuleQuery('hardware.usb', null, { live: true, refresh: 10 });
  const input = useModuleQuery('hardware.input');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={usb}>
        {(list) => <DataTable columns={USB_COLUMNS} rows={list} rowKey={(r) => r.bus_path} />}
      </QueryView>
      <SectionCard title="Keyboards & mice">
        <QueryView q={input}>
          {(list) => <DataTable columns={INPUT_COLUMNS} rows={keyboardsAndMice(list)} rowKey={byPosition} search={false} />}
        </QueryView>
      </SectionCard>
    </div>
  );
}

const HISTORY_COLUMNS: Column<Row>[] = [
  { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
  { key: 'event', label: 'Event', render: (r) => <StatusBadge s={r.event === 'connected' ? 'connected' : 'inactive'} /> },
  { key: 'device', label: 'Device' },
];

export function HistoryTab() {
  const q = useModuleQuery('peripherals.history', null, { live: true, refresh: 15 });
  return (
    <QueryView q={q} emptyText="No connection events recorded yet.">
      {(list) => <DataTable columns={HISTORY_COLUMNS} rows={list as Row[]} rowKey={byPosition} />}
    </QueryView>
  );
}
