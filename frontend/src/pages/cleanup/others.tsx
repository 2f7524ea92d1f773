import * as React from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { CalendarClock, FolderX, Unlink } from 'lucide-react';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { EmptyState } from '@/components/ui/empty-state';
import { Textarea } from '@/components/ui/input';
import { runQuery } from '@/lib/bridge';
import { toAppError } from '@/lib/errors';
import { formatBytes, formatDateTime } from '@/lib/format';
import { refreshQueries, useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { listOf, memberOf, textOf } from '@/lib/text';
import { StatusBadge, TrashButton } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { notify } from '@/shared/notify';
import { SectionCard } from '@/shared/page-header';
import { ScanUnderWay } from './scan';
import { confidenceVariant, exclusionLines, historyFreed, historyResult, historyWhat, idleText } from './model';

type Row = Record<string, unknown>;

export function RecommendationsTab() {
  const recs = useModuleQuery('cleanup.recommendations');
  const frag = useModuleQuery('cleanup.fragmentation');
  return (
    <div className="flex flex-col gap-5">
      {/* The recommendations rest on a whole scan: its categories show as they are measured. */}
      {recs.isPending && recs.fetchStatus === 'fetching' && <ScanUnderWay />}
      <QueryView
        q={recs}
        empty={(d) => d.recommendations.length === 0}
        emptyText="No maintenance recommendations right now."
      >
        {(d) => (
          <div className="surface flex flex-col gap-2 p-5">
            {d.recommendations.map((r, i) => (
              <div key={i} className="flex items-start gap-2 text-[13px]">
                <StatusBadge s={memberOf(r, 'risk')} />
                <span>{textOf(memberOf(r, 'text'))}</span>
              </div>
            ))}
          </div>
        )}
      </QueryView>
      <SectionCard title="Fragmentation assessment">
        <QueryView q={frag}>
          {(d) => (
            <DataTable
              search={false}
              rows={d as Row[]}
              rowKey={(r, i) => textOf(r.mount) || String(i)}
              columns={[
                { key: 'mount', label: 'Mount' },
                { key: 'fstype', label: 'FS' },
                { key: 'rotational', label: 'HDD' },
                { key: 'assessment', label: 'Assessment' },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Filesystem consistency checks">
        <p className="text-[13px]">
          Run read-only checks or repairs on unmounted partitions from Storage → Devices (Check / Repair). The root filesystem is
          checked automatically by systemd at boot.
        </p>
      </SectionCard>
    </div>
  );
}

/** Selected paths that are still listed. */
function usePicked(rows: Row[]) {
  const [picked, setPicked] = React.useState<string[]>([]);
  const present = new Set(rows.map((r) => textOf(r.path)));
  return { paths: picked.filter((p) => present.has(p)), onSelect: (sel: Row[]) => setPicked(sel.map((r) => textOf(r.path))) };
}

function BrokenShortcuts() {
  const q = useModuleQuery('cleanup.broken_shortcuts');
  const rows = React.useMemo(() => listOf(memberOf(q.data, 'items')) as Row[], [q.data]);
  const sel = usePicked(rows);
  return (
    <SectionCard
      title={
        <>
          <Unlink aria-hidden className="size-4" />
          Broken shortcuts
        </>
      }
      description="Launchers and links in your folders whose program or target no longer exists"
      actions={<TrashButton paths={sel.paths} invalidate={['cleanup.broken_shortcuts']} />}
    >
      <QueryView q={q} empty={() => false}>
        {(d) =>
          rows.length === 0 ? (
            <EmptyState
              compact
              title="No broken shortcuts"
              description="Every launcher in your application menu, startup list and desktop points to an existing program."
            />
          ) : (
            <div className="flex flex-col gap-2">
              <DataTable
                selectable
                search={false}
                rows={rows}
                rowKey={(r, i) => textOf(r.path) || String(i)}
                onSelect={sel.onSelect}
                columns={[
                  { key: 'name', label: 'Name' },
                  { key: 'place', label: 'Location' },
                  { key: 'reason', label: 'Problem' },
                  { key: 'path', label: 'File', className: 'break-all font-mono text-xs' },
                ]}
              />
              {d.note !== '' && <p className="text-xs text-muted-foreground">{d.note}</p>}
            </div>
          )
        }
      </QueryView>
    </SectionCard>
  );
}

function OrphanedData() {
  const q = useModuleQuery('cleanup.orphaned_data');
  const rows = React.useMemo(() => listOf(memberOf(q.data, 'items')) as Row[], [q.data]);
  const sel = usePicked(rows);
  const reason = textOf(memberOf(q.availability, 'reason'));
  const status = textOf(memberOf(q.availability, 'status'));
  // The heuristic's reason shows once, in its own notice under the table.
  const shownQ = status === 'partial' ? (Object.create(q, { availability: { value: { status: 'available' } } }) as typeof q) : q;
  return (
    <SectionCard
      title={
        <>
          <FolderX aria-hidden className="size-4" />
          Possibly orphaned application data
        </>
      }
      description="Settings, data and cache folders that do not match any installed app. Review before removing."
      actions={<TrashButton paths={sel.paths} invalidate={['cleanup.orphaned_data']} />}
    >
      <QueryView q={shownQ} empty={() => false}>
        {(d) =>
          rows.length === 0 ? (
            <EmptyState
              compact
              title="No leftover folders found"
              description="Every folder in ~/.config, ~/.local/share and ~/.cache matches an installed application."
            />
          ) : (
            <div className="flex flex-col gap-3">
              <div className="flex gap-2">
                <Badge variant="secondary">{rows.length} folders</Badge>
                <Badge variant="outline">{formatBytes(d.total)} total</Badge>
              </div>
              <DataTable
                selectable
                rows={rows}
                initialSort={{ key: 'size', dir: 'desc' }}
                rowKey={(r, i) => textOf(r.path) || String(i)}
                onSelect={sel.onSelect}
                columns={[
                  { key: 'name', label: 'Folder' },
                  { key: 'location', label: 'Location' },
                  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
                  { key: 'idle_days', label: 'Unused for', align: 'right', render: (r) => idleText(r.idle_days) },
                  {
                    key: 'confidence',
                    label: 'Orphaned?',
                    render: (r) => <Badge variant={confidenceVariant(r.confidence)}>{textOf(r.confidence)}</Badge>,
                  },
                ]}
              />
              <StatusPanel status="partial" title="Heuristic result">
                {reason}
              </StatusPanel>
            </div>
          )
        }
      </QueryView>
    </SectionCard>
  );
}

export function LeftoversTab() {
  return (
    <div className="flex flex-col gap-5">
      <BrokenShortcuts />
      <OrphanedData />
    </div>
  );
}

function ExclusionsEditor({ stored }: { stored: string[] }) {
  const client = useQueryClient();
  const [edited, setEdited] = React.useState<string | null>(null);
  const [error, setError] = React.useState<string | null>(null);
  const [saving, setSaving] = React.useState(false);
  const shown = edited ?? stored.join('\n');
  const save = async () => {
    setSaving(true);
    try {
      await runQuery('cleanup.set_exclusions', { paths: exclusionLines(shown) });
      setError(null);
      void refreshQueries(client, ['cleanup.exclusions']);
      notify.success('Cleanup exclusions saved');
    } catch (e) {
      const err = toAppError(e);
      setError(err.message);
      notify.error(err, 'Exclusions not saved');
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="flex flex-col gap-3">
      <p className="text-[13px]">Paths listed here (one per line) are never cleaned.</p>
      <Textarea aria-label="Cleanup exclusions" rows={6} value={shown} onChange={(e) => setEdited(e.target.value)} />
      <div>
        <Button onClick={() => void save()} loading={saving}>
          Save exclusions
        </Button>
      </div>
      {error && (
        <p role="alert" className="text-[13px] text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

export function ExclusionsTab() {
  const q = useModuleQuery('cleanup.exclusions');
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => <ExclusionsEditor stored={d.map(textOf)} />}
    </QueryView>
  );
}

export function ScheduleTab() {
  const navigate = useUiStore((s) => s.navigate);
  return (
    <div className="flex flex-col gap-4">
      <StatusPanel>
        Scheduled cleanup is an automation: choose categories and a schedule (e.g. monthly). User categories run unattended;
        system categories require authorisation and run while the app is open.
      </StatusPanel>
      <div>
        <Button onClick={() => navigate('automation')}>
          <CalendarClock aria-hidden />
          Create scheduled cleanup in Automation
        </Button>
      </div>
    </div>
  );
}

export function HistoryTab() {
  const q = useModuleQuery('cleanup.history');
  return (
    <QueryView q={q} emptyText="No cleanups yet.">
      {(d) => (
        <DataTable
          rows={d as Row[]}
          rowKey={(_r, i) => String(i)}
          columns={[
            { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
            { key: 'categories', label: 'Categories / operation', text: historyWhat, render: historyWhat },
            { key: 'freed', label: 'Actual space recovered', render: historyFreed },
            {
              key: 'result',
              label: 'Result',
              render: (r) => {
                const res = historyResult(r);
                return 'text' in res ? res.text : <StatusBadge s={res.badge} />;
              },
            },
          ]}
        />
      )}
    </QueryView>
  );
}
