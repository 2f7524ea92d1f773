// "APT packages", "Snaps" and "Flatpak": one view over three queries.
import * as React from 'react';
import { Trash2 } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { formatBytes, formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { PackageDetailsDialog, useDetails } from './details';
import { publisherOf } from './software-model';

type Row = Record<string, unknown>;

const size: Column<Row> = { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) };
const time = (label: string): Column<Row> => ({
  key: 'installed',
  label,
  render: (r) => formatDateTime(r.installed),
  text: (r) => formatDateTime(r.installed),
});

export const APT_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Package' },
  { key: 'version', label: 'Version' },
  size,
  { key: 'section', label: 'Section' },
  { key: 'maintainer', label: 'Publisher', render: (r) => publisherOf(r.maintainer), text: (r) => publisherOf(r.maintainer) },
  { key: 'manual', label: 'Manual', render: (r) => (r.manual === true ? 'yes' : 'dependency'), text: (r) => (r.manual === true ? 'yes' : 'dependency') },
  time('Installed/updated'),
  { key: 'summary', label: 'Summary' },
];

const packageKey = (r: Row) => textOf(r.name);

const SNAP_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Snap' },
  { key: 'version', label: 'Version' },
  { key: 'channel', label: 'Channel' },
  { key: 'publisher', label: 'Publisher' },
  { key: 'confinement', label: 'Confinement' },
  { key: 'type', label: 'Type' },
  size,
  time('Installed'),
];

const FLATPAK_COLUMNS: Column<Row>[] = [
  { key: 'title', label: 'App' },
  { key: 'name', label: 'ID' },
  { key: 'version', label: 'Version' },
  { key: 'origin', label: 'Remote' },
  { key: 'installation', label: 'Scope' },
  { key: 'size_text', label: 'Size' },
];

const VIEWS = {
  apt: { query: 'software.apt', columns: APT_COLUMNS, selectable: true },
  snap: { query: 'software.snap', columns: SNAP_COLUMNS, selectable: false },
  flatpak: { query: 'software.flatpak', columns: FLATPAK_COLUMNS, selectable: false },
} as const;

export function PackagesTab({ source }: { source: keyof typeof VIEWS }) {
  const view = VIEWS[source];
  const q = useModuleQuery(view.query);
  const [selected, setSelected] = React.useState<Row[]>([]);
  const [details, setDetails] = useDetails();
  const names = selected.map((r) => textOf(r.name));
  return (
    <div className="flex flex-col gap-3">
      {source === 'apt' && (
        <div className="flex flex-wrap gap-2">
          <ActionButton action={{ kind: 'apt_remove', packages: names, purge: false }} icon={<Trash2 aria-hidden />} disabled={names.length === 0}>
            {`Remove ${names.length}`}
          </ActionButton>
          <ActionButton action={{ kind: 'apt_upgrade', packages: names }} disabled={names.length === 0}>
            {`Update ${names.length}`}
          </ActionButton>
        </div>
      )}
      <QueryView q={q}>
        {(rows) => (
          <DataTable
            columns={view.columns}
            rows={(rows ?? []) as unknown as Row[]}
            rowKey={packageKey}
            windowed
            selectable={view.selectable}
            onSelect={setSelected}
            onRowClick={(r) => setDetails({ name: textOf(r.name), source })}
          />
        )}
      </QueryView>
      <PackageDetailsDialog item={details} onClose={() => setDetails(null)} />
    </div>
  );
}
