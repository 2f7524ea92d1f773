import * as React from 'react';
import { Sparkles } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { KeyValueGrid } from '@/components/ui/values';
import { countOf, formatBytes } from '@/lib/format';
import { journalUsageText } from '@/lib/journal-size';
import { useProgramEvent } from '@/lib/use-program-event';
import { useModuleQuery } from '@/lib/query';
import type { CleanupScan } from '@/lib/queries';
import { useUiStore } from '@/lib/store';
import { listOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { SectionCard, StatTile } from '@/shared/page-header';
import { cleanLabel, NO_PREVIEW, riskWord, splitCategories } from './model';

type Row = Record<string, unknown>;

const REFRESH = ['cleanup.scan', 'cleanup.history'];

function PreviewDialog({ category, onClose }: { category: string; onClose: () => void }) {
  const q = useModuleQuery('cleanup.items', { category });
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent wide aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Preview: {category}</DialogTitle>
        </DialogHeader>
        <QueryView q={q} empty={(d) => d.items.length === 0} emptyText="Nothing to clean in this category.">
          {(d) => (
            <div className="flex flex-col gap-2">
              <p className="text-[13px]">
                {countOf(d.count, 'item')}{d.truncated === true ? ' (showing largest 1000)' : ''}
              </p>
              <DataTable
                rows={d.items as Row[]}
                rowKey={(r, i) => textOf(r.path) || String(i)}
                columns={[
                  { key: 'path', label: 'Path', className: 'break-all font-mono text-xs' },
                  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
                ]}
              />
            </div>
          )}
        </QueryView>
      </DialogContent>
    </Dialog>
  );
}

const listText = (v: unknown) => {
  const items = listOf(v).map(textOf);
  return items.length > 0 ? items.join(', ') : 'none';
};

function ScanView({ data }: { data: CleanupScan }) {
  const navigate = useUiStore((s) => s.navigate);
  const rows = React.useMemo(() => data.categories as Row[], [data.categories]);
  const [picked, setPicked] = React.useState<string[]>([]);
  const [preview, setPreview] = React.useState<string | null>(null);
  const selected = rows.filter((r) => picked.includes(textOf(r.id)));
  const { user, system } = splitCategories(selected);
  const selectedBytes = selected.reduce((sum: number, r) => sum + (typeof r.bytes === 'number' ? r.bytes : 0), 0);
  const orphans = data.orphaned_packages;
  return (
    <div className="flex flex-col gap-5">
      <div className="grid gap-4 sm:grid-cols-2 lg:grid-cols-4">
        <StatTile label="Estimated reclaimable" value={formatBytes(data.total)} icon={Sparkles} />
        <StatTile label="Selected" value={formatBytes(selectedBytes)} />
        <StatTile label="Unused dependencies" value={orphans.length} />
        <StatTile label="Removable old kernels" value={data.removable_kernels.length} />
      </div>
      <StatusPanel>
        Only regenerable caches, temporary files and logs are offered. Documents, application data and system files are never
        deleted automatically. Preview any category to see the exact files.
      </StatusPanel>
      <DataTable
        selectable
        search={false}
        rows={rows}
        rowKey={(r, i) => textOf(r.id) || String(i)}
        onSelect={(sel) => setPicked(sel.map((r) => textOf(r.id)))}
        columns={[
          { key: 'name', label: 'Category' },
          { key: 'description', label: 'What is removed' },
          {
            key: 'system',
            label: 'Scope',
            render: (r) => (r.system === true ? <Badge variant="warning">system (admin)</Badge> : <Badge variant="secondary">your files</Badge>),
          },
          { key: 'risk', label: 'Risk', render: (r) => <StatusBadge s={riskWord(r.risk)} /> },
          { key: 'items', label: 'Items', align: 'right' },
          { key: 'bytes', label: 'Size', align: 'right', render: (r) => formatBytes(r.bytes) },
        ]}
        actions={(r) =>
          NO_PREVIEW.has(textOf(r.id)) ? null : (
            <Button variant="ghost" size="sm" onClick={() => setPreview(textOf(r.id))}>
              Preview
            </Button>
          )
        }
      />
      <div className="flex flex-wrap gap-2">
        <ActionButton variant="default" action={{ kind: 'cleanup_user', categories: user }} invalidate={REFRESH} disabled={user.length === 0}>
          {cleanLabel(user.length, false)}
        </ActionButton>
        <ActionButton variant="default" action={{ kind: 'cleanup_system', categories: system }} invalidate={REFRESH} disabled={system.length === 0}>
          {cleanLabel(system.length, true)}
        </ActionButton>
      </div>
      <div className="grid gap-5 lg:grid-cols-2">
        <SectionCard
          title="Packages"
          actions={
            <>
              <ActionButton action={{ kind: 'apt_autoremove', purge: false }} disabled={orphans.length === 0}>
                Remove unused dependencies
              </ActionButton>
              <ActionButton action={{ kind: 'apt_clean' }}>Clean APT cache</ActionButton>
            </>
          }
        >
          <KeyValueGrid
            cols={1}
            fields={[
              ['Unused dependencies', listText(data.orphaned_packages)],
              ['Removable kernels', listText(data.removable_kernels)],
              ['Package database healthy', data.package_db_healthy],
              ['Journal size', journalUsageText(data.journal_usage)],
            ]}
          />
        </SectionCard>
        <SectionCard title="Large logs & duplicates">
          <div className="flex flex-col gap-3">
            <DataTable
              search={false}
              rows={data.large_logs as Row[]}
              rowKey={(r, i) => textOf(r.path) || String(i)}
              emptyText="No log files larger than 100 MB."
              columns={[
                { key: 'path', label: 'Log', className: 'break-all font-mono text-xs' },
                { key: 'size', label: 'Size', render: (r) => formatBytes(r.size) },
              ]}
            />
            <div>
              <Button variant="outline" size="sm" onClick={() => navigate('storage')}>
                Review duplicates & old downloads →
              </Button>
            </div>
          </div>
        </SectionCard>
      </div>
      {preview !== null && <PreviewDialog category={preview} onClose={() => setPreview(null)} />}
    </div>
  );
}

interface ScanProgress {
  category?: Row;
  stage?: string;
  done?: number;
  total?: number;
}

/** What a scan under way has measured since the caller was mounted, from its progress events. */
function useScanProgress() {
  const [seen, setSeen] = React.useState<{ rows: Row[]; stage: string; total: number }>({ rows: [], stage: '', total: 0 });
  useProgramEvent<ScanProgress>('cleanup_scan_progress', (p) =>
    setSeen((s) => {
      const total = typeof p.total === 'number' ? p.total : s.total;
      const stage = typeof p.stage === 'string' ? p.stage : s.stage;
      const row = p.category;
      // Two scans at once (the recommendations run one) tell the same categories twice.
      const rows = row && !s.rows.some((r) => r.id === row.id) ? [...s.rows, row] : s.rows;
      return { rows, stage, total };
    }),
  );
  return seen;
}

/** A scan under way: each category as it is measured. */
export function ScanUnderWay() {
  const { rows, stage, total } = useScanProgress();
  const bytes = rows.reduce((sum: number, r) => sum + (typeof r.bytes === 'number' ? r.bytes : 0), 0);
  return (
    <div className="flex flex-col gap-3">
      <p role="status" className="rounded-2xl border border-border bg-muted px-4 py-3 text-[13px]">
        {total > 0 ? `Scanning… ${rows.length} of ${total} categories measured, ${formatBytes(bytes)} found so far` : 'Scanning…'}
        {stage !== '' && ` · ${stage}`}
      </p>
      {rows.length > 0 && (
        <DataTable
          search={false}
          rows={rows}
          rowKey={(r, i) => textOf(r.id) || String(i)}
          columns={[
            { key: 'name', label: 'Category' },
            { key: 'items', label: 'Items', align: 'right' },
            { key: 'bytes', label: 'Size', align: 'right', render: (r) => formatBytes(r.bytes) },
          ]}
        />
      )}
    </div>
  );
}

export function ScanTab() {
  const q = useModuleQuery('cleanup.scan');
  if (q.isPending && q.fetchStatus === 'fetching') return <ScanUnderWay />;
  return <QueryView q={q}>{(d) => <ScanView data={d} />}</QueryView>;
}
