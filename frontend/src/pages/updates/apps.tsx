import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { useModuleQuery } from '@/lib/query';
import type { FlatpakUpdateRow, SnapRefreshRow } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';

const SNAP_COLUMNS: Column<SnapRefreshRow>[] = [
  { key: 'name', label: 'Snap' },
  { key: 'version', label: 'New version' },
  { key: 'channel', label: 'Channel' },
  { key: 'publisher', label: 'Publisher' },
];

const FLATPAK_COLUMNS: Column<FlatpakUpdateRow>[] = [
  { key: 'name', label: 'App' },
  { key: 'version', label: 'Version' },
  { key: 'origin', label: 'Remote' },
];

export function AppsTab() {
  const snaps = useModuleQuery('updates.snap');
  const flatpaks = useModuleQuery('updates.flatpak');
  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="Snap refreshes" actions={<ActionButton action={{ kind: 'snap_refresh', name: null }}>Refresh all snaps</ActionButton>}>
        <QueryView q={snaps} emptyText="All snaps are up to date.">
          {(rows) => (
            <DataTable
              columns={SNAP_COLUMNS}
              rows={rows}
              rowKey={(r) => textOf(r.name)}
              search={false}
              actions={(r) => <ActionButton action={{ kind: 'snap_refresh', name: textOf(r.name) }}>Update</ActionButton>}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Flatpak updates" actions={<ActionButton action={{ kind: 'flatpak_update', app: null }}>Update all</ActionButton>}>
        <QueryView q={flatpaks} emptyText="No Flatpak updates.">
          {(rows) => (
            <DataTable
              columns={FLATPAK_COLUMNS}
              rows={rows ?? []}
              rowKey={(r) => r.name}
              search={false}
              actions={(r) => <ActionButton action={{ kind: 'flatpak_update', app: r.name }}>Update</ActionButton>}
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
