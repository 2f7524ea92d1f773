import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { CodeBlock, KeyValueGrid, type KeyValueField } from '@/components/ui/values';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { KernelModule, ModuleDetails } from '@/lib/queries';
import { listOf, textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { DEVICE_KINDS, bluetoothDrivers, driverCell, rowsOfKind, unloadState } from './drivers';

type Row = Record<string, unknown>;
const rowsOf = (v: unknown) => listOf(v) as Row[];
const byPosition = (_row: unknown, i: number) => String(i);

const PCI_COLUMNS: Column<Row>[] = [
  { key: 'kind', label: 'Kind' },
  { key: 'device', label: 'Device' },
  { key: 'vendor', label: 'Vendor' },
  {
    key: 'driver',
    label: 'Active driver',
    text: (r) => driverCell(r).text,
    render: (r) => {
      const cell = driverCell(r);
      if (cell.warn) return <Badge variant="warning">{cell.text}</Badge>;
      return r.driver ? cell.text : <span className="text-muted-foreground">{cell.text}</span>;
    },
  },
  { key: 'version', label: 'Version' },
  { key: 'provider', label: 'Provider', render: (r) => textOf(r.provider) || '—' },
  { key: 'modules', label: 'Available modules' },
  { key: 'kernel_builtin', label: 'Built-in' },
];

const USB_COLUMNS: Column<Row>[] = [
  { key: 'device', label: 'Device' },
  { key: 'kind', label: 'Kind' },
  { key: 'drivers', label: 'Drivers' },
];

const PRINTER_COLUMNS: Column<Row>[] = [
  { key: 'printer', label: 'Printer' },
  { key: 'model', label: 'Driver/PPD' },
  { key: 'uri', label: 'Connection' },
];

export function InstalledTab() {
  const q = useModuleQuery('drivers.list');
  const [kind, setKind] = React.useState('');
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-6">
          <DataTable
            columns={PCI_COLUMNS}
            rows={rowsOfKind(rowsOf(d.pci), kind)}
            rowKey={(r) => textOf(r.slot)}
            filters={
              <Select aria-label="Device kind" value={kind} onChange={(e) => setKind(e.target.value)}>
                <option value="">All device kinds</option>
                {DEVICE_KINDS.map((k) => (
                  <option key={k} value={k}>
                    {k}
                  </option>
                ))}
              </Select>
            }
          />
          <div className="grid gap-4 lg:grid-cols-2">
            <SectionCard title="USB device drivers">
              <DataTable columns={USB_COLUMNS} rows={rowsOf(d.usb)} rowKey={byPosition} search={false} />
            </SectionCard>
            <SectionCard title="Graphics, Bluetooth & printers">
              <KeyValueGrid
                cols={1}
                fields={[
                  ['OpenGL', d.opengl.join(' · ')],
                  ['Mesa version', d.mesa],
                  ['Proprietary GPU packages', d.proprietary_gpu_packages.map(textOf).join(', ') || 'none'],
                  ['Bluetooth', bluetoothDrivers(d.bluetooth)],
                ]}
              />
              <div className="mt-4">
                <DataTable
                  columns={PRINTER_COLUMNS}
                  rows={d.printers === null ? null : rowsOf(d.printers)}
                  rowKey={(r) => textOf(r.printer)}
                  search={false}
                  emptyText="No printers configured."
                />
              </div>
            </SectionCard>
          </div>
        </div>
      )}
    </QueryView>
  );
}

const MODULE_COLUMNS: Column<KernelModule>[] = [
  { key: 'name', label: 'Module' },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
  { key: 'used_by_count', label: 'Users', align: 'right' },
  { key: 'used_by', label: 'Used by' },
  { key: 'version', label: 'Version' },
  { key: 'taint', label: 'Taint' },
  {
    key: 'protected',
    label: '',
    sort: false,
    text: (r) => (r.protected === true ? 'critical' : ''),
    render: (r) => (r.protected === true ? <Badge variant="destructive">critical</Badge> : null),
  },
];

export function ModulesTab() {
  const q = useModuleQuery('drivers.modules');
  const [typed, setTyped] = React.useState('');
  const [chosen, setChosen] = React.useState<string | null>(null);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <Input
          className="max-w-[18rem]"
          placeholder="module name"
          aria-label="Module to load"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        <ActionButton
          action={{ kind: 'module_load', module: typed.trim() }}
          invalidate={['drivers.modules']}
          disabled={typed.trim() === ''}
        >
          Load module
        </ActionButton>
      </div>
      <QueryView q={q} empty={(d) => d.modules.length === 0 && q.availability?.status === 'available'}>
        {(d) => {
          const taint = d.taint_flags;
          const blacklisted = d.blacklisted;
          // Under a reason panel an empty list is no answer, not "no modules".
          const modules = d.modules as KernelModule[];
          return (
            <div className="flex flex-col gap-4">
              {taint.length > 0 && <StatusPanel>{`Kernel taint: ${taint.join(', ')}`}</StatusPanel>}
              {textOf(d.dkms) !== '' && <CodeBlock value={textOf(d.dkms)} className="max-h-40" />}
              {modules.length > 0 && (
              <DataTable
                columns={MODULE_COLUMNS}
                rows={modules}
                rowKey={(r) => r.name}
                onRowClick={(r) => setChosen(r.name)}
                actions={(r) => {
                  const state = unloadState(r);
                  return (
                    <ActionButton
                      action={{ kind: 'module_unload', module: r.name }}
                      invalidate={['drivers.modules']}
                      disabled={state.disabled}
                      title={state.title || undefined}
                    >
                      Unload
                    </ActionButton>
                  );
                }}
              />
              )}
              <p className="text-[13px] text-muted-foreground">Blacklisted: {blacklisted.length > 0 ? blacklisted.join(', ') : 'none'}</p>
            </div>
          );
        }}
      </QueryView>
      <ModuleDialog name={chosen} onClose={() => setChosen(null)} />
    </div>
  );
}

const DETAIL_FIELDS: KeyValueField<ModuleDetails>[] = [
  ['Description', (d) => d.description],
  ['Provider', (d) => d.provider],
  ['Package', (d) => d.package],
  ['Author', (d) => d.author],
  ['Licence', (d) => d.license],
  ['Version', (d) => d.version],
  ['Signed by', (d) => (textOf(d.signer) === '' ? 'unsigned / not reported' : d.signer)],
  ['File', (d) => d.filename],
  ['Built for kernel', (d) => d.vermagic],
];

function ModuleDialog({ name, onClose }: { name: string | null; onClose: () => void }) {
  const q = useModuleQuery('drivers.module_info', { name: name ?? '' }, { enabled: name !== null });
  return (
    <Dialog open={name !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent wide aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Kernel module {name}</DialogTitle>
        </DialogHeader>
        {name !== null && (
          <QueryView q={q} empty={() => false}>
            {(d) => <KeyValueGrid data={d as ModuleDetails} fields={DETAIL_FIELDS} cols={1} />}
          </QueryView>
        )}
      </DialogContent>
    </Dialog>
  );
}
