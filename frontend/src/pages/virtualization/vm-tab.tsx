import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Input } from '@/components/ui/input';
import { LoadingBlock } from '@/components/ui/spinner';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { VirtualMachines } from '@/lib/queries';
import { memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { runningInside, vmButtons, vmwareView } from './virt';

type Row = Record<string, unknown>;
type Vm = NonNullable<VirtualMachines['libvirt']>[number];
type VmwareVm = NonNullable<VirtualMachines['vmware']>[number];

// dominfo's fields as virsh names them: any of them may be missing.
const info = (r: Vm, key: string): string | undefined => r.info[key];

const VM_COLUMNS: Column<Vm>[] = [
  { key: 'name', label: 'VM' },
  { key: 'info.state', label: 'State', render: (r) => <StatusBadge s={info(r, 'state')} /> },
  { key: 'cpus', label: 'vCPUs', text: (r) => info(r, 'cpu(s)'), render: (r) => info(r, 'cpu(s)') ?? '' },
  { key: 'info.max_memory', label: 'Memory' },
  { key: 'info.autostart', label: 'Autostart' },
  { key: 'snapshots', label: 'Snapshots', sortValue: (r) => r.snapshots.length, render: (r) => r.snapshots.length },
];

const VBOX_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'VM' },
  { key: 'running', label: 'State', render: (r) => <StatusBadge s={r.running === true ? 'running' : 'inactive'} /> },
  { key: 'uuid', label: 'UUID', className: 'font-mono text-xs break-all' },
];

const VMWARE_COLUMNS: Column<VmwareVm>[] = [
  { key: 'vmx', label: 'VM file', className: 'font-mono text-xs break-all' },
  { key: 'state', label: 'State', sort: false, render: () => <StatusBadge s="running" /> },
];

export function VmTab() {
  const caps = useModuleQuery('virt.capabilities');
  const vms = useModuleQuery('virt.vms', null, { live: true, refresh: 15 });
  const vbox = useModuleQuery('virt.virtualbox');
  const [chosen, setChosen] = React.useState<string | null>(null);
  const vmsAnswered = memberOf(vms.availability, 'status') === 'available';
  const vmsData = vms.isError ? undefined : vms.data;
  const vmware = vmwareView(vmsData);

  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="Virtualization capabilities & diagnostics">
        <QueryView q={caps} empty={() => false}>
          {(c) => (
            <div className="flex flex-col gap-3">
              <KeyValueGrid
                cols={3}
                fields={[
                  ['CPU extension', () => c.cpu_flag],
                  ['/dev/kvm', () => c.kvm_device],
                  ['KVM access (kvm group)', () => c.kvm_access],
                  ['Nested virtualization', () => c.nested],
                  ['IOMMU groups', () => c.iommu_groups],
                  ['Running inside', () => runningInside(c.running_inside)],
                  ['libvirt', () => c.libvirt],
                  ['QEMU', () => c.qemu],
                  ['virt-manager', () => c.virt_manager],
                  ['VirtualBox', () => c.virtualbox],
                  ['LXD', () => c.lxd],
                  ['Multipass', () => c.multipass],
                  ['Podman', () => c.podman],
                ]}
              />
              {c.diagnostics.map((t, i) => (
                <StatusPanel key={i} status="partial">
                  {t}
                </StatusPanel>
              ))}
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Virtual machines">
        <QueryView q={vms} empty={() => false}>
          {(d) => (
            <DataTable
              rows={d.libvirt ?? []}
              rowKey={(r) => `${r.uri} ${r.name}`}
              columns={VM_COLUMNS}
              emptyText={vmsAnswered ? 'No libvirt virtual machines.' : '—'}
              onRowClick={(r) => setChosen(r.name)}
              actions={(r) =>
                vmButtons(info(r, 'state')).map((b) => (
                  <ActionButton key={b.op} variant={b.danger ? 'danger' : 'outline'} action={{ kind: 'vm', name: r.name, op: b.op }}>
                    {b.label}
                  </ActionButton>
                ))
              }
            />
          )}
        </QueryView>
      </SectionCard>
      <div className="grid gap-6 lg:grid-cols-2">
        <SectionCard title="VirtualBox" description="Oracle VirtualBox VMs for your user (VBoxManage)">
          <QueryView q={vbox} empty={() => false}>
            {(rows) => (
              <DataTable
                search={false}
                rows={rows as Row[]}
                rowKey={(r) => textOf(r.uuid)}
                columns={VBOX_COLUMNS}
                emptyText="No VirtualBox VMs registered."
              />
            )}
          </QueryView>
        </SectionCard>
        <SectionCard title="VMware Workstation / Player" description="Running VMs reported by vmrun">
          {vmware === 'missing' && (
            <StatusPanel status="missing_dependency" title="VMware not detected">
              vmrun (VMware Workstation or Player) is not installed. Hyper-V is a Windows hypervisor and does not apply to Linux hosts.
            </StatusPanel>
          )}
          {vmware === 'table' && (
            <DataTable
              search={false}
              rows={vmsData?.vmware ?? []}
              rowKey={(r) => r.vmx}
              columns={VMWARE_COLUMNS}
              emptyText="No VMware VMs are running."
            />
          )}
          {vmware === 'none' && vms.isLoading && <LoadingBlock label="Loading…" />}
          {vmware === 'none' && !vms.isLoading && <span className="text-[13px] text-muted-foreground">—</span>}
        </SectionCard>
      </div>
      {chosen !== null && <VmDetails name={chosen} />}
    </div>
  );
}

function VmDetails({ name }: { name: string }) {
  const details = useModuleQuery('virt.vm_details', { name });
  const [snapshot, setSnapshot] = React.useState('');
  const snap = snapshot.trim();
  return (
    <SectionCard title={`VM ${name}: resources, storage, network & snapshots`}>
      <QueryView q={details} empty={() => false}>
        {(d) => {
          const vnc = d.vnc;
          return (
            <div className="flex flex-col gap-3">
              <CodeBlock className="max-h-40" value={d.dominfo} />
              <p className="text-[13px] font-semibold">Storage</p>
              <CodeBlock value={d.disks} />
              <p className="text-[13px] font-semibold">Network</p>
              <CodeBlock value={d.networks} />
              <p className="text-[13px] font-semibold">Console</p>
              {vnc.trim() === '' ? <p className="text-[13px]">No graphical console</p> : <CodeBlock value={vnc} />}
              <p className="text-xs text-muted-foreground">{d.console}</p>
              <div className="flex flex-wrap items-center gap-2">
                <Input
                  aria-label="Snapshot name"
                  placeholder="snapshot name"
                  className="max-w-[14rem]"
                  value={snapshot}
                  onChange={(e) => setSnapshot(e.target.value)}
                />
                <ActionButton disabled={snap === ''} action={{ kind: 'vm_snapshot', name, snapshot: snap, op: 'create' }}>
                  Create snapshot
                </ActionButton>
                <ActionButton disabled={snap === ''} action={{ kind: 'vm_snapshot', name, snapshot: snap, op: 'revert' }}>
                  Revert to
                </ActionButton>
                <ActionButton disabled={snap === ''} action={{ kind: 'vm_snapshot', name, snapshot: snap, op: 'delete' }}>
                  Delete snapshot
                </ActionButton>
              </div>
            </div>
          );
        }}
      </QueryView>
    </SectionCard>
  );
}
