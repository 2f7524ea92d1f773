import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { KeyValueGrid } from '@/components/ui/values';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { KernelRow } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { kernelStatus, pendingKernels, restartBody } from './updates-model';

function kernelColumns(removable: unknown): Column<KernelRow>[] {
  return [
    { key: 'package', label: 'Kernel package' },
    { key: 'version', label: 'Version' },
    { key: 'size', label: 'Size', render: (r) => formatBytes(r.size) },
    {
      key: 'status',
      label: 'Status',
      render: (r) => {
        const s = kernelStatus(r, removable);
        if (s === 'running') return <Badge variant="success">running</Badge>;
        if (s === 'removable') return <Badge variant="secondary">removable</Badge>;
        return <Badge variant="outline">kept (recovery)</Badge>;
      },
    },
  ];
}

export function RestartNotice() {
  const q = useModuleQuery('updates.reboot');
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) =>
        d.required === true ? (
          <StatusPanel status="permission_required" title="Restart required">
            {restartBody(d)}
          </StatusPanel>
        ) : (
          <div>
            <Badge variant="success">No restart required</Badge>
          </div>
        )
      }
    </QueryView>
  );
}

const GRUB_COLUMNS: Column<{ key: string; value: string }>[] = [
  { key: 'key', label: 'GRUB setting' },
  { key: 'value', label: 'Value', className: 'font-mono text-xs' },
];

function Bootloader() {
  const q = useModuleQuery('settings.boot');
  return (
    <SectionCard title="Kernel & bootloader">
      <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
        {(d) => (
          <div className="flex flex-col gap-3">
            <KeyValueGrid
              fields={[
                ['Firmware', d.firmware],
                ['Default target', textOf(d.default_target)],
                ['Secure Boot', d.secure_boot.state],
                ['GRUB entries', d.menu_entries.length],
              ]}
            />
            <DataTable columns={GRUB_COLUMNS} rows={Array.isArray(d.grub_default) ? d.grub_default : []} rowKey={(r) => r.key} search={false} />
            {d.note && <p className="text-xs text-muted-foreground">{d.note}</p>}
          </div>
        )}
      </QueryView>
    </SectionCard>
  );
}

export function KernelsTab() {
  const q = useModuleQuery('updates.kernels');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
        {(d) => {
          const removable = d.removable_by_autoremove;
          return (
            <div className="flex flex-col gap-4">
              <KeyValueGrid
                fields={[
                  ['Running kernel', d.running],
                  ['Pending kernel updates', pendingKernels(d.pending_updates)],
                ]}
              />
              <DataTable columns={kernelColumns(removable)} rows={d.installed as KernelRow[]} rowKey={(r) => r.package} search={false} />
              <SectionCard
                title="Kernel cleanup"
                actions={
                  <ActionButton action={{ kind: 'apt_autoremove', purge: true }} disabled={removable.length === 0}>
                    {`Remove old kernels (${removable.length})`}
                  </ActionButton>
                }
              >
                <p className="text-[13px] text-muted-foreground">{d.policy}</p>
              </SectionCard>
              <RestartNotice />
            </div>
          );
        }}
      </QueryView>
      <Bootloader />
    </div>
  );
}
