import * as React from 'react';
import { History, ListChecks, ScrollText } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { ProgressBar } from '@/components/ui/progress';
import { Select } from '@/components/ui/select';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { KeyValueGrid } from '@/components/ui/values';
import { cancelTask } from '@/lib/bridge';
import { formatDateTime } from '@/lib/format';
import type { AuditEntry, HistoryEntry } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { listOf, textOf } from '@/lib/text';
import type { Task } from '@/lib/types';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { PageHeader } from '@/shared/page-header';
import { actionText, auditDetail, auditEvent, byResult, resultText, canCancel, durationText, outcomeText, RESULT_FILTERS, stateWords, tasksNewestFirst } from './tasks';

const TASK_COLUMNS: Column<Task>[] = [
  { key: 'title', label: 'Task' },
  { key: 'module', label: 'Module' },
  { key: 'status', label: 'Status', render: (t) => <StatusBadge s={t.status} /> },
  {
    key: 'progress',
    label: 'Progress',
    sort: false,
    render: (t) =>
      t.status === 'running' ? (
        <div className="flex min-w-40 flex-col gap-1">
          <ProgressBar value={t.progress} label={t.title} />
          <span className="text-xs text-muted-foreground">{t.stage}</span>
        </div>
      ) : (
        outcomeText(t)
      ),
  },
  { key: 'started', label: 'Started', render: (t) => formatDateTime(t.started) },
];

function TasksTab() {
  const tasks = useUiStore((s) => s.tasks);
  const rows = React.useMemo(() => tasksNewestFirst(tasks.values()), [tasks]);
  return (
    <DataTable
      columns={TASK_COLUMNS}
      rows={rows}
      rowKey={(t) => t.id}
      emptyText="No background tasks in this session."
      actions={(t) =>
        canCancel(t) ? (
          <Button variant="outline" size="sm" onClick={() => void cancelTask(t.id).catch(() => undefined)}>
            Cancel
          </Button>
        ) : null
      }
    />
  );
}

const HISTORY_COLUMNS: Column<HistoryEntry>[] = [
  { key: 'ts', label: 'Time', render: (e) => formatDateTime(e.ts) },
  { key: 'module', label: 'Module' },
  { key: 'title', label: 'Operation' },
  { key: 'result', label: 'Result', render: (e) => <StatusBadge s={e.result} /> },
  { key: 'verification', label: 'Verification' },
  { key: 'privileged', label: 'Admin' },
  { key: 'duration_ms', label: 'Duration', render: (e) => durationText(e.duration_ms) },
];

function HistoryTab() {
  const q = useModuleQuery('app.history', { limit: 1000 }, { live: true, refresh: 15 });
  const [filter, setFilter] = React.useState('');
  const [open, setOpen] = React.useState<HistoryEntry | null>(null);
  const data = q.data;
  const rows = React.useMemo(() => byResult(listOf(data) as HistoryEntry[], filter), [data, filter]);
  return (
    <>
      <QueryView q={q} emptyText="No operations performed yet.">
        {() => (
          <DataTable
            columns={HISTORY_COLUMNS}
            rows={rows}
            rowKey={(e) => e.id}
            onRowClick={setOpen}
            filters={
              <Select aria-label="Result" value={filter} onChange={(e) => setFilter(e.target.value)}>
                {RESULT_FILTERS.map(([value, label]) => (
                  <option key={value || 'all'} value={value}>
                    {label}
                  </option>
                ))}
              </Select>
            }
          />
        )}
      </QueryView>
      {open && <EntryDialog entry={open} onClose={() => setOpen(null)} />}
    </>
  );
}

function EntryDialog({ entry, onClose }: { entry: HistoryEntry; onClose: () => void }) {
  const before = stateWords(entry.before);
  const after = stateWords(entry.after);
  const error = textOf(entry.error);
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent wide aria-describedby={undefined}>
        <DialogTitle>{entry.title}</DialogTitle>
        <KeyValueGrid
          cols={1}
          fields={[
            ['When', formatDateTime(entry.ts)],
            ['Action', actionText(entry.action)],
            ['Result', resultText(entry.result)],
            ['Verification', entry.verification],
            // A run that did not fail has no error to report, not an unknown one.
            ...(error !== '' ? [['Error', error] as [string, string]] : []),
            ['Recovery guidance', textOf(entry.recovery) || 'None needed'],
            ['User', entry.user],
            ['Administrator', entry.privileged],
          ]}
        />
        {(before !== null || after !== null) && (
          <KeyValueGrid
            cols={2}
            fields={[
              ['Before', before ?? 'Not recorded'],
              ['After', after ?? 'Not recorded'],
            ]}
          />
        )}
      </DialogContent>
    </Dialog>
  );
}

const AUDIT_COLUMNS: Column<AuditEntry>[] = [
  { key: 'ts', label: 'Time', render: (a) => formatDateTime(a.ts) },
  { key: 'user', label: 'User' },
  { key: 'event', label: 'Event', render: (a) => auditEvent(a.event) },
  { key: 'action', label: 'Action', text: (a) => actionText(a.action), render: (a) => actionText(a.action) },
  { key: 'result', label: 'Result', text: (a) => resultText(a.result), render: (a) => resultText(a.result) },
  {
    key: 'detail',
    label: 'Detail',
    sort: false,
    text: (a) => auditDetail(a),
    render: (a) => {
      const d = auditDetail(a);
      return d;
    },
  },
];

function AuditTab() {
  const q = useModuleQuery('app.audit', { limit: 1000 });
  return (
    <QueryView q={q} emptyText="Audit trail is empty.">
      {(rows) => <DataTable columns={AUDIT_COLUMNS} rows={rows as AuditEntry[]} rowKey={(_a, i) => String(i)} />}
    </QueryView>
  );
}

export default function TasksPage() {
  return (
    <div>
      <PageHeader
        icon={ListChecks}
        title="Tasks, Operation History & Audit Trail"
        description="Every change records what happened, when, by whom, its verification and recovery guidance (secrets redacted)"
        queries={['app.history', 'app.audit']}
      />
      <Tabs defaultValue="ops">
        <TabsList>
          <TabsTrigger value="run">
            <ListChecks aria-hidden />
            Background tasks
          </TabsTrigger>
          <TabsTrigger value="ops">
            <History aria-hidden />
            Operation history
          </TabsTrigger>
          <TabsTrigger value="audit">
            <ScrollText aria-hidden />
            Audit trail
          </TabsTrigger>
        </TabsList>
        <TabsContent value="run">
          <TasksTab />
        </TabsContent>
        <TabsContent value="ops">
          <HistoryTab />
        </TabsContent>
        <TabsContent value="audit">
          <AuditTab />
        </TabsContent>
      </Tabs>
    </div>
  );
}
