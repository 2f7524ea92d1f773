import * as React from 'react';
import { Activity, Bug, Database } from 'lucide-react';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { FieldLabel, Textarea } from '@/components/ui/input';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { runQuery } from '@/lib/bridge';
import { formatBytes, formatDateTime, formatDuration, formatKibText } from '@/lib/format';
import type { Diagnostics } from '@/lib/queries';
import { replyData, useInvalidate, useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { FolderPicker, StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { notify, runQueryWithToast } from '@/shared/notify';
import { SectionCard, StatTile } from '@/shared/page-header';

export const DESCRIPTION_MAX = 4000;

export function DiagnosticsTab() {
  const diag = useModuleQuery('app.diagnostics', null, { live: true, refresh: 10 });
  const invalidate = useInvalidate();
  const [maintenance, setMaintenance] = React.useState<unknown>(undefined);

  const runMaintenance = async () => {
    try {
      const data = replyData(await runQuery('app.maintenance'));
      setMaintenance(data);
      void invalidate('app.diagnostics');
      notify.success('Data maintenance complete', 'Logs rotated and old files trimmed.');
    } catch (e) {
      notify.error(e);
    }
  };

  return (
    <QueryView<Diagnostics> q={diag} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <div className="grid grid-cols-2 gap-4 md:grid-cols-5">
            <StatTile label="Memory (RSS)" icon={Activity} value={formatKibText(d.rss)} />
            <StatTile label="Threads" value={d.threads ?? '—'} />
            <StatTile label="Uptime" value={formatDuration(d.uptime_s)} />
            <StatTile label="Startup time" value={typeof d.startup_ms === 'number' ? `${d.startup_ms} ms` : '—'} />
            <StatTile label="Tasks running" value={d.tasks_running ?? '—'} />
          </div>
          <SectionCard title="Local data (no database)">
            <KeyValueGrid
              fields={[
                ['Total data', formatBytes(d.data_bytes)],
                ['Operation history', formatBytes(d.history_bytes)],
                ['Audit trail', formatBytes(d.audit_bytes)],
                ['Metrics history', formatBytes(d.metrics_bytes)],
                ['History recorder', d.agent?.this_process_records_history ? 'this window' : 'background agent / other instance'],
                ['Agent service', d.agent?.agent_service],
              ]}
            />
            <p className="mt-2 text-xs text-muted-foreground">{d.storage}</p>
            <Button className="mt-3" variant="outline" size="sm" onClick={() => void runMaintenance()}>
              <Database aria-hidden />
              Run data maintenance (rotate & trim)
            </Button>
            {maintenance !== undefined && <CodeBlock className="mt-3 max-h-[8rem]" value={maintenance} />}
          </SectionCard>
          <BugReport />
          <SectionCard title="Crash reports">
            <DataTable
              rows={Array.isArray(d.crash_reports) ? d.crash_reports : []}
              search={false}
              rowKey={(_r, i) => String(i)}
              emptyText="No crashes recorded."
              columns={[
                { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
                { key: 'message', label: 'Message' },
                { key: 'thread', label: 'Thread' },
              ]}
            />
          </SectionCard>
          <SectionCard title="Background tasks">
            <DataTable<(typeof d.tasks)[number]>
              rows={d.tasks}
              search={false}
              rowKey={(t) => t.id}
              emptyText="No tasks."
              columns={[
                { key: 'title', label: 'Task' },
                { key: 'status', label: 'Status', render: (t) => <StatusBadge s={t.status} /> },
                { key: 'started', label: 'Started', render: (t) => formatDateTime(t.started) },
              ]}
            />
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}

function BugReport() {
  const [description, setDescription] = React.useState('');
  const [folder, setFolder] = React.useState('');
  const [busy, setBusy] = React.useState(false);
  const [report, setReport] = React.useState<{ path?: unknown; bytes?: unknown } | null>(null);

  const submit = async (submitted: string) => {
    const dest = submitted || folder;
    if (!dest) return;
    setBusy(true);
    const reply = await runQueryWithToast(
      'app.bug_report',
      { dest, description },
      {
        success: 'Bug report saved',
        successBody: (r) => textOf((replyData(r) as { path?: unknown } | null)?.path),
        error: 'Could not create the report',
      },
    );
    setBusy(false);
    if (reply !== null) setReport(replyData(reply) as { path?: unknown; bytes?: unknown });
  };

  return (
    <SectionCard
      title={
        <>
          <Bug aria-hidden className="size-4" />
          Report a problem or give feedback
        </>
      }
      description="Creates a redacted report file you can attach to an e-mail or issue. Nothing is sent automatically."
    >
      <div className="flex flex-col gap-3">
        <div>
          <FieldLabel htmlFor="bug-description">What happened? (optional)</FieldLabel>
          <Textarea
            id="bug-description"
            rows={3}
            maxLength={DESCRIPTION_MAX}
            placeholder="Steps to reproduce, what you expected and what happened instead…"
            value={description}
            onChange={(e) => setDescription(e.target.value.slice(0, DESCRIPTION_MAX))}
          />
        </div>
        <div>
          <div className="mb-1.5 text-xs font-medium text-muted-foreground">Save the report to</div>
          <FolderPicker label="Report folder" button={busy ? 'Saving…' : 'Create report'} onChange={setFolder} onSubmit={(p) => void submit(p)} />
        </div>
        {report && (
          <StatusPanel status="available" title="Report created">
            {`${textOf(report.path)} (${formatBytes(report.bytes)}). It contains app version, OS, diagnostics, recent errors and log lines with secrets redacted — no personal files.`}
          </StatusPanel>
        )}
      </div>
    </SectionCard>
  );
}
