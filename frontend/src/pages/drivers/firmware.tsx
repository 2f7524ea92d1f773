import { countOf } from '@/lib/format';
import { RefreshCw } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { BoardIdentity } from '@/lib/queries';
import { listOf, textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { firmwareFlags, newestRelease } from './drivers';

type Row = Record<string, unknown>;
const rowsOf = (v: unknown) => listOf(v) as Row[];
const byPosition = (_row: unknown, i: number) => String(i);

const UPDATE_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Device' },
  { key: 'current', label: 'Installed' },
  { key: 'available', label: 'Available', text: (r) => newestRelease(r, 'version'), render: (r) => textOf(newestRelease(r, 'version')) },
  { key: 'summary', label: 'Summary', text: (r) => newestRelease(r, 'summary'), render: (r) => textOf(newestRelease(r, 'summary')) },
];

const INVENTORY_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Device' },
  { key: 'vendor', label: 'Vendor' },
  { key: 'version', label: 'Version' },
  { key: 'plugin', label: 'Plugin' },
  {
    key: 'updatable',
    label: 'Updatable',
    render: (r) =>
      r.updatable === true ? <Badge variant="success">available</Badge> : <Badge variant="secondary">unsupported</Badge>,
  },
  { key: 'flags', label: 'Flags', text: (r) => firmwareFlags(r.flags), render: (r) => firmwareFlags(r.flags) },
];

const HISTORY_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Device' },
  { key: 'release', label: 'Version' },
  { key: 'state', label: 'State' },
  { key: 'error', label: 'Error' },
  {
    key: 'needs_reboot',
    label: 'Needs restart',
    render: (r) => (r.needs_reboot === true ? <Badge variant="warning">restart required</Badge> : null),
  },
];

function withFirmware(reply: Pick<BoardIdentity, 'bios' | 'firmware_mode' | 'secure_boot'>): Row {
  return { ...reply.bios, mode: reply.firmware_mode, secure_boot: reply.secure_boot.state };
}

export function FirmwareTab() {
  const bios = useModuleQuery('drivers.bios');
  const updates = useModuleQuery('updates.firmware');
  const devices = useModuleQuery('drivers.firmware');
  const history = useModuleQuery('drivers.firmware_history');
  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="BIOS / UEFI">
        <QueryView q={bios} empty={() => false}>
          {(b) => <KeyValueGrid data={withFirmware(b)} cols={2} />}
        </QueryView>
      </SectionCard>
      <SectionCard
        title="Firmware updates (LVFS)"
        actions={
          <ActionButton action={{ kind: 'fwupd_refresh' }} invalidate={['updates.firmware']} icon={<RefreshCw aria-hidden />}>
            Check for updates
          </ActionButton>
        }
      >
        <QueryView q={updates} empty={(d) => d.updates.length === 0} emptyText="No firmware updates available.">
          {(d) => (
            <div className="flex flex-col gap-3">
              <DataTable
                columns={UPDATE_COLUMNS}
                rows={rowsOf(d.updates)}
                rowKey={(r) => textOf(r.id)}
                search={false}
                actions={(r) => (
                  <ActionButton action={{ kind: 'fwupd_update', device_id: textOf(r.id) }} variant="destructive">
                    Install…
                  </ActionButton>
                )}
              />
              <p className="text-xs text-muted-foreground">
                Before flashing, Zerlap Orvan checks LVFS compatibility, AC power and battery level and asks for typed confirmation.
              </p>
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Firmware inventory">
        <QueryView q={devices}>
          {(list) => <DataTable columns={INVENTORY_COLUMNS} rows={rowsOf(list)} rowKey={(r) => textOf(r.id)} />}
        </QueryView>
      </SectionCard>
      <SectionCard title="Firmware update history">
        <QueryView
          q={history}
          empty={(d) => d.history.length === 0}
          emptyText="No firmware updates recorded by fwupd."
        >
          {(d) => {
            const failed = Number(d.failed);
            return (
              <div className="flex flex-col gap-3">
                <DataTable columns={HISTORY_COLUMNS} rows={rowsOf(d.history)} rowKey={byPosition} search={false} />
                {failed > 0 && (
                  <StatusPanel status="error" title={`${countOf(failed, 'firmware update')} failed — see errors above.`} />
                )}
              </div>
            );
          }}
        </QueryView>
      </SectionCard>
    </div>
  );
}
