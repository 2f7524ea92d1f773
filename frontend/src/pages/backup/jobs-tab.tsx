import { Play, Plus, ShieldCheck, Trash2 } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { runQuery } from '@/lib/bridge';
import { confirmDialog } from '@/lib/confirm';
import { formatAgo } from '@/lib/format';
import { useInvalidate, useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { notify } from '@/shared/notify';
import { scheduleCell } from './backup';

type Row = Record<string, unknown>;

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Job' },
  { key: 'category', label: 'Kind' },
  { key: 'engine', label: 'Engine' },
  { key: 'mode', label: 'Mode' },
  {
    key: 'destination',
    label: 'Destination',
    render: (r) => (
      <span className="flex flex-wrap items-center gap-2">
        <span className="break-all">{textOf(r.destination)}</span>
        {r.dest_available === false && <Badge variant="warning">not connected</Badge>}
      </span>
    ),
  },
  {
    key: 'schedule',
    label: 'Schedule',
    render: (r) => {
      const cell = scheduleCell(r);
      return 'badge' in cell ? <Badge variant="secondary">disabled</Badge> : cell.text;
    },
  },
  {
    key: 'last_success',
    label: 'Last success',
    render: (r) => (r.last_success ? formatAgo(r.last_success) : <span className="text-warning">never</span>),
  },
  {
    key: 'last_result',
    label: 'Last result',
    render: (r) => (r.last_result ? <StatusBadge s={r.last_result} /> : null),
  },
];

const RUN_INVALIDATES = ['backup.jobs', 'backup.history'];

export function JobsTab({ onEdit }: { onEdit: (job: Row) => void }) {
  const jobs = useModuleQuery('backup.jobs', null, { live: true, refresh: 30 });
  const invalidate = useInvalidate();

  const remove = async (row: Row) => {
    const yes = await confirmDialog({
      title: `Delete job "${textOf(row.name)}"?`,
      body: 'The job definition is removed. Backup data already at the destination is kept.',
      confirmLabel: 'Delete job',
      destructive: true,
    });
    if (!yes) return;
    try {
      await runQuery('backup.delete_job', { id: textOf(row.id) });
      void invalidate('backup.jobs');
      notify.success('Backup job deleted', 'Existing backup data was kept.');
    } catch (e) {
      notify.error(e, 'Could not delete job');
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <div>
        <Button size="sm" onClick={() => onEdit({})}>
          <Plus aria-hidden />
          New backup job
        </Button>
      </div>
      <QueryView q={jobs} emptyText="No backup jobs yet. Create one to protect your files.">
        {(rows) => (
          <DataTable
            rows={rows as unknown as Row[]}
            rowKey={(r) => textOf(r.id)}
            columns={COLUMNS}
            onRowClick={(r) => onEdit(r)}
            actions={(r) => {
              const id = textOf(r.id);
              return (
                <>
                  <ActionButton
                    variant="default"
                    icon={<Play aria-hidden />}
                    action={{ kind: 'backup_run', job_id: id }}
                    invalidate={RUN_INVALIDATES}
                  >
                    Back up now
                  </ActionButton>
                  <ActionButton icon={<ShieldCheck aria-hidden />} action={{ kind: 'backup_verify', job_id: id }}>
                    Verify
                  </ActionButton>
                  <ActionButton action={{ kind: 'backup_prune', job_id: id }}>Apply retention</ActionButton>
                  <Button variant="ghost" size="icon" aria-label="Delete job" title="Delete job" onClick={() => void remove(r)}>
                    <Trash2 aria-hidden />
                  </Button>
                </>
              );
            }}
          />
        )}
      </QueryView>
    </div>
  );
}
