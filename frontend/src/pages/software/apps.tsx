import * as React from 'react';
import { Play, Trash2 } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Select } from '@/components/ui/select';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { AppRow } from '@/lib/queries';
import { DataTable, type Column } from '@/shared/data-table';
import { PackageDetailsDialog, useDetails } from './details';
import { appDetailsTarget, categoriesOf, removablePackages, sourceLabel } from './software-model';

const COLUMNS: Column<AppRow>[] = [
  { key: 'name', label: 'Application' },
  { key: 'version', label: 'Version' },
  { key: 'source', label: 'Source', render: (r) => <Badge variant="secondary">{sourceLabel(r.source)}</Badge>, text: (r) => sourceLabel(r.source) },
  { key: 'package', label: 'Package' },
  { key: 'publisher', label: 'Publisher', render: (r) => r.publisher || '—' },
  { key: 'category', label: 'Category' },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
];

export function AppsTab() {
  const q = useModuleQuery('software.apps');
  const [category, setCategory] = React.useState('');
  const [selected, setSelected] = React.useState<AppRow[]>([]);
  const [details, setDetails] = useDetails();
  const packages = removablePackages(selected);
  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-3">
        <ActionButton
          action={{ kind: 'apt_remove', packages, purge: false }}
          icon={<Trash2 aria-hidden />}
          invalidate={['software.apps']}
          disabled={packages.length === 0}
        >
          {packages.length ? `Uninstall ${packages.length} selected` : 'Uninstall selected'}
        </ActionButton>
        {selected.length > packages.length && (
          <span className="text-xs text-muted-foreground">Snap and local apps are removed one at a time from their tab.</span>
        )}
      </div>
      <QueryView q={q}>
        {(rows) => {
          const shown = category ? rows.filter((r) => r.category === category) : rows;
          return (
            <DataTable
              columns={COLUMNS}
              rows={shown}
              rowKey={(r) => r.id}
              selectable
              onSelect={setSelected}
              filters={
                <Select aria-label="Category" title="Category" value={category} onChange={(e) => setCategory(e.target.value)}>
                  <option value="">All categories</option>
                  {categoriesOf(rows).map((c) => (
                    <option key={c} value={c}>
                      {c}
                    </option>
                  ))}
                </Select>
              }
              onRowClick={(r) => {
                const target = appDetailsTarget(r);
                if (target) setDetails(target);
              }}
              actions={(r) => (
                <>
                  <ActionButton action={{ kind: 'launch_app', desktop_id: r.id }} icon={<Play aria-hidden />}>
                    Launch
                  </ActionButton>
                  <ActionButton action={{ kind: 'autostart_add', desktop_id: r.id }}>Start at login</ActionButton>
                </>
              )}
            />
          );
        }}
      </QueryView>
      <PackageDetailsDialog item={details} onClose={() => setDetails(null)} />
    </div>
  );
}
