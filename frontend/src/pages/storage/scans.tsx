import * as React from 'react';
import { FolderSearch } from 'lucide-react';
import { QueryView, StatusPanel } from '@/components/query-view';
import { EmptyState } from '@/components/ui/empty-state';
import { InlineField } from '@/components/ui/input';
import { formatAgo, formatBytes, formatDateTime } from '@/lib/format';
import { useModuleQuery, type ModuleQueryResult } from '@/lib/query';
import type { QueryName } from '@/lib/queries';
import { listOf, memberOf, textOf } from '@/lib/text';
import { FolderPicker, TrashButton } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { numberOr, useSettledField, type SettledField } from '@/shared/settle';
import { duplicateRows, emptyRows } from './model';

type Row = Record<string, unknown>;

export const FILE_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Name' },
  { key: 'path', label: 'Path', className: 'break-all font-mono text-xs' },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
  { key: 'modified', label: 'Modified', render: (r) => formatDateTime(r.modified) },
  { key: 'accessed', label: 'Last access', render: (r) => formatAgo(r.accessed) },
];

/** The selected paths that are still among the rows: a row gone after a task is no longer sent. */
export function useSelection(rows: Row[]) {
  const [picked, setPicked] = React.useState<string[]>([]);
  const present = React.useMemo(() => new Set(rows.map((r) => textOf(r.path))), [rows]);
  const paths = picked.filter((p) => present.has(p));
  return { paths, onSelect: (sel: Row[]) => setPicked(sel.map((r) => textOf(r.path))) };
}

/** The rows of a scan: the tab's own grouping, else the reply's files, else the reply itself. */
export function scanRows(data: unknown, group?: (data: unknown) => Row[]): Row[] {
  if (group) return group(data);
  const files = memberOf(data, 'files');
  if (Array.isArray(files)) return files as Row[];
  return listOf(data) as Row[];
}

interface ScanSettings {
  name: QueryName;
  q: ModuleQueryResult<unknown>;
  extra?: (data: unknown) => React.ReactNode;
  group?: (data: unknown) => Row[];
  columns: Column<Row>[];
  emptyText?: string;
}

function ScanResult({ name, q, extra, group, columns, emptyText }: ScanSettings) {
  return (
    <QueryView q={q}>
      {(data) => <ScanTable name={name} data={data} extra={extra} group={group} columns={columns} emptyText={emptyText} />}
    </QueryView>
  );
}

function ScanTable({ name, data, extra, group, columns, emptyText }: Omit<ScanSettings, 'q'> & { data: unknown }) {
  const rows = React.useMemo(() => scanRows(data, group), [data, group]);
  const sel = useSelection(rows);
  return (
    <div className="flex flex-col gap-3">
      {extra?.(data)}
      <div>
        <TrashButton paths={sel.paths} invalidate={[name]} />
      </div>
      <DataTable
        selectable
        rows={rows}
        rowKey={(r, i) => textOf(r.path) || String(i)}
        columns={columns}
        onSelect={sel.onSelect}
        emptyText={emptyText}
      />
    </div>
  );
}

function ScanFrame({ control, folder, onFolder, children }: { control?: React.ReactNode; folder: string; onFolder: (p: string) => void; children: React.ReactNode }) {
  return (
    <div className="flex flex-col gap-5">
      <div className="flex flex-wrap items-center gap-2">
        <FolderPicker value={folder} onSubmit={(p) => p && onFolder(p)} />
        {control}
      </div>
      {folder === '' ? (
        <EmptyState
          icon={FolderSearch}
          title="Choose a folder to scan"
          description="Results appear here. Nothing is ever deleted automatically — review the list and choose what to move to Trash."
        />
      ) : (
        children
      )}
    </div>
  );
}

function NumberControl({ field, label, unit }: { field: SettledField; label: string; unit: string }) {
  return <InlineField label={label} unit={unit} inputMode="decimal" {...field.bind} />;
}

export function LargeFilesTab() {
  const [folder, setFolder] = React.useState('');
  const min = useSettledField('100');
  const q = useModuleQuery(
    'storage.largest',
    { path: folder, min_mb: numberOr(min.settled, 100), limit: 500 },
    { enabled: folder !== '', staleTime: 60_000 },
  );
  return (
    <ScanFrame folder={folder} onFolder={setFolder} control={<NumberControl field={min} label="Min size" unit="MB" />}>
      <ScanResult
        name="storage.largest"
        q={q}
        columns={FILE_COLUMNS}
        extra={(d) => <p className="text-xs text-muted-foreground">{textOf(memberOf(d, 'scanned'))} entries scanned</p>}
      />
    </ScanFrame>
  );
}

export function OldFilesTab() {
  const [folder, setFolder] = React.useState('');
  const days = useSettledField('365');
  const q = useModuleQuery(
    'storage.old',
    { path: folder, days: numberOr(days.settled, 365), min_mb: 1 },
    { enabled: folder !== '', staleTime: 60_000 },
  );
  return (
    <ScanFrame folder={folder} onFolder={setFolder} control={<NumberControl field={days} label="Unused for" unit="days" />}>
      <ScanResult
        name="storage.old"
        q={q}
        columns={FILE_COLUMNS}
        extra={(d) => (
          <p className="text-[13px]">
            Total {formatBytes(memberOf(d, 'total'))}. <span className="text-muted-foreground">{textOf(memberOf(d, 'note'))}</span>
          </p>
        )}
      />
    </ScanFrame>
  );
}

const EMPTY_COLUMNS: Column<Row>[] = [
  { key: 'kind', label: 'Kind' },
  { key: 'path', label: 'Path', className: 'break-all font-mono text-xs' },
];

export function EmptyTab() {
  const [folder, setFolder] = React.useState('');
  const q = useModuleQuery('storage.empty', { path: folder }, { enabled: folder !== '', staleTime: 60_000 });
  return (
    <ScanFrame folder={folder} onFolder={setFolder}>
      <ScanResult
        name="storage.empty"
        q={q}
        group={emptyRows}
        columns={EMPTY_COLUMNS}
        emptyText="No empty folders or files."
        extra={(d) => <p className="text-xs text-muted-foreground">{textOf(memberOf(d, 'note'))}</p>}
      />
    </ScanFrame>
  );
}

const DUPLICATE_COLUMNS: Column<Row>[] = [
  { key: 'group', label: 'Group' },
  { key: 'copy', label: 'Copy' },
  { key: 'path', label: 'Path', className: 'break-all font-mono text-xs' },
  { key: 'size', label: 'Size', render: (r) => formatBytes(r.size) },
  { key: 'modified', label: 'Modified', render: (r) => formatDateTime(r.modified) },
  { key: 'hash', label: 'SHA-256', className: 'font-mono text-xs' },
];

const groupsOf = (d: unknown) => duplicateRows(memberOf(d, 'groups'));

export function DuplicatesTab() {
  const [folder, setFolder] = React.useState('');
  const q = useModuleQuery('storage.duplicates', { path: folder, min_kb: 64 }, { enabled: folder !== '', staleTime: 60_000 });
  return (
    <ScanFrame folder={folder} onFolder={setFolder}>
      <ScanResult
        name="storage.duplicates"
        q={q}
        group={groupsOf}
        columns={DUPLICATE_COLUMNS}
        emptyText="No duplicates found."
        extra={(d) => (
          <StatusPanel>
            {listOf(memberOf(d, 'groups')).length} duplicate groups, {formatBytes(memberOf(d, 'reclaimable'))} reclaimable.{' '}
            {textOf(memberOf(d, 'method'))} Select the copies you want to remove; they go to Trash and can be restored.
          </StatusPanel>
        )}
      />
    </ScanFrame>
  );
}
