import { RefreshCw } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { firstRelease } from './updates-model';

type Row = Record<string, unknown>;

const FW_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Device' },
  { key: 'current', label: 'Current' },
  { key: 'available', label: 'Available', render: (r) => firstRelease(r.releases).version, text: (r) => firstRelease(r.releases).version },
  { key: 'urgency', label: 'Urgency', render: (r) => firstRelease(r.releases).urgency, text: (r) => firstRelease(r.releases).urgency },
];

const DRIVER_COLUMNS: Column<Row>[] = [
  { key: 'package', label: 'Package' },
  { key: 'recommended', label: 'Recommended' },
  { key: 'installed', label: 'Installed', render: (r) => (r.installed === true ? 'Yes' : 'No') },
];

export function FirmwareTab() {
  const fw = useModuleQuery('updates.firmware');
  const drivers = useModuleQuery('updates.drivers');
  return (
    <div className="flex flex-col gap-6">
      <SectionCard
        title="Firmware (LVFS via fwupd)"
        actions={
          <ActionButton action={{ kind: 'fwupd_refresh' }} icon={<RefreshCw aria-hidden />} invalidate={['updates.firmware']}>
            Refresh metadata
          </ActionButton>
        }
      >
        <QueryView q={fw} empty={(d) => d?.updates.length === 0} emptyText="No firmware updates available for supported devices.">
          {(d) => (
            <DataTable
              columns={FW_COLUMNS}
              rows={d?.updates as Row[]}
              rowKey={(r) => textOf(r.id)}
              search={false}
              actions={(r) => (
                <ActionButton action={{ kind: 'fwupd_update', device_id: textOf(r.id) }} variant="destructive">
                  Install…
                </ActionButton>
              )}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Driver updates (ubuntu-drivers)">
        <QueryView q={drivers} empty={(d) => d?.available.length === 0} emptyText="No additional or updated drivers recommended.">
          {(d) => (
            <DataTable
              columns={DRIVER_COLUMNS}
              rows={d?.available as Row[]}
              rowKey={(r) => textOf(r.package)}
              search={false}
              actions={(r) =>
                r.installed === true ? null : <ActionButton action={{ kind: 'apt_install', packages: [textOf(r.package)] }}>Install</ActionButton>
              }
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
