import * as React from 'react';
import { FolderSearch, History } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { EmptyState } from '@/components/ui/empty-state';
import { Select } from '@/components/ui/select';
import { formatBytes, formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { SizeBreakdown, SizeNode } from '@/lib/queries';
import { FolderPicker } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { usePainted } from '@/shared/painted';
import { changeLook, shareOf, treemapTiles } from './model';
import { Treemap } from './treemap';

function Breakdown({ data, onOpen }: { data: SizeBreakdown; onOpen: (path: string) => void }) {
  const tiles = React.useMemo(() => treemapTiles(data.children), [data.children]);
  const total = data.size;
  // The list under the treemap comes a frame later: its rows would double the
  // work before the first drawing.
  const painted = usePainted();
  return (
    <div className="flex flex-col gap-3">
      <p className="text-[13px]" data-testid="analyzer-total">
        Space used <b>{formatBytes(total)}</b> in {data.path}
      </p>
      {/* The figures are lengths rounded up to whole blocks, not the lengths themselves. */}
      <p className="text-[12.5px] text-muted-foreground" data-testid="analyzer-unit">
        Space used counts every file in whole 512-byte blocks, its length rounded up: a 16-byte file counts as 512 B.
        Totals, shares and the treemap add up these figures.
      </p>
      <div className="surface p-2">
        <Treemap tiles={tiles} height={360} ariaLabel="Directory size treemap" />
      </div>
      {painted && (
        <DataTable<SizeNode>
          rows={data.children}
          rowKey={(r, i) => r.path || String(i)}
          onRowClick={(r) => {
            if (r.dir === true) onOpen(r.path);
          }}
          columns={[
            { key: 'name', label: 'Name' },
            { key: 'size', label: 'Space used', align: 'right', render: (r) => formatBytes(r.size) },
            {
              key: 'pct',
              label: '%',
              align: 'right',
              sortValue: (r) => r.size,
              text: (r) => `${shareOf(r.size, total).toFixed(1)}%`,
              render: (r) => `${shareOf(r.size, total).toFixed(1)}%`,
            },
            { key: 'files', label: 'Files', align: 'right' },
            { key: 'dir', label: 'Type', text: (r) => (r.dir ? 'Folder' : 'File'), render: (r) => (r.dir ? 'Folder' : 'File') },
          ]}
        />
      )}
    </div>
  );
}

function Comparison({ path }: { path: string }) {
  const q = useModuleQuery('storage.compare', { path });
  return (
    <SectionCard title="Change since previous scan (directory comparison)">
      {/* Fewer than two scans of the folder answer only how many there are. */}
      <QueryView q={q} empty={(d) => !('rows' in d)}>
        {(d) => {
          if (!('rows' in d)) return null;
          return (
            <div className="flex flex-col gap-3">
              <p className="text-[13px]">
                {formatDateTime(d.before)} → {formatDateTime(d.after)}: {formatBytes(d.total_before)} →{' '}
                {formatBytes(d.total_after)}
              </p>
              <DataTable
                search={false}
                rows={d.rows}
                rowKey={(r, i) => r.name || String(i)}
                columns={[
                  { key: 'name', label: 'Folder' },
                  { key: 'before', label: 'Before', render: (r) => formatBytes(r.before) },
                  { key: 'after', label: 'After', render: (r) => formatBytes(r.after) },
                  {
                    key: 'change',
                    label: 'Change',
                    render: (r) => {
                      const look = changeLook(r.change);
                      return <span className={look.tone}>{look.text}</span>;
                    },
                  },
                ]}
              />
            </div>
          );
        }}
      </QueryView>
    </SectionCard>
  );
}

// The folder and depth choosers, kept out of the renders that a scan's reply causes.
const AnalyzerChoices = React.memo(function AnalyzerChoices({
  folder,
  depth,
  onFolder,
  onDepth,
}: {
  folder: string;
  depth: number;
  onFolder: (path: string) => void;
  onDepth: (depth: number) => void;
}) {
  return (
    <>
      <FolderPicker key={folder} value={folder} onSubmit={(p) => p && onFolder(p)} />
      <Select aria-label="Depth" value={String(depth)} onChange={(e) => onDepth(Number(e.target.value))}>
        <option value="1">1 level</option>
        <option value="2">2 levels</option>
        <option value="3">3 levels</option>
      </Select>
    </>
  );
});

export function AnalyzerTab() {
  const [folder, setFolder] = React.useState('');
  const [depth, setDepth] = React.useState(2);
  const [runs, setRuns] = React.useState(0);
  const chosen = folder !== '';
  const analysis = useModuleQuery('storage.analyze', { path: folder, depth }, { enabled: chosen, staleTime: 60_000 });
  const snapshot = useModuleQuery('storage.snapshot', { path: folder }, { enabled: chosen && runs > 0, staleTime: Infinity });
  const record = () => {
    // Each press is a new recording, also of a folder recorded before.
    if (runs > 0) void snapshot.refetch();
    setRuns((n) => n + 1);
  };
  return (
    <div className="flex flex-col gap-5">
      <div className="flex flex-wrap items-center gap-2">
        <AnalyzerChoices folder={folder} depth={depth} onFolder={setFolder} onDepth={setDepth} />
        {chosen && (
          <Button variant="outline" size="sm" disabled={snapshot.isFetching} onClick={record}>
            <History aria-hidden />
            {snapshot.isFetching ? 'Recording…' : 'Record snapshot'}
          </Button>
        )}
      </div>
      {!chosen ? (
        <EmptyState
          icon={FolderSearch}
          title="Pick a folder to analyze"
          description="See how much space every subfolder uses, as a treemap and a sortable list. Choose a folder or a place above, then press Scan."
        />
      ) : (
        <>
          <QueryView q={analysis}>{(d) => d && <Breakdown data={d} onOpen={setFolder} />}</QueryView>
          <Comparison path={folder} />
        </>
      )}
    </div>
  );
}
