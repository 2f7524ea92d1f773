import * as React from 'react';
import { CalendarClock, CircleCheck, CircleX, History, ListChecks, Pause, Play, Plus, Trash2, Zap } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Select } from '@/components/ui/select';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { runQuery } from '@/lib/bridge';
import { confirmDialog } from '@/lib/confirm';
import { formatAgo, formatDateTime } from '@/lib/format';
import type { AutomationRun, AutomationView } from '@/lib/queries';
import { useInvalidate, useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { listOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { notify } from '@/shared/notify';
import { PageHeader, SectionCard, StatTile } from '@/shared/page-header';
import { countResult, durationText, filterRuns, fromTemplate, newAutomation, nextRunText, timerNextText, type Draft } from './automation';
import { Editor } from './editor';

export default function AutomationPage() {
  return (
    <div>
      <PageHeader
        icon={CalendarClock}
        title="Automation & Scheduled Maintenance"
        description="Every automation shows its trigger, action, schedule, permissions and last result"
        queries={['automation.list', 'automation.history']}
      />
      <Tabs defaultValue="dash">
        <TabsList>
          <TabsTrigger value="dash">
            <Zap aria-hidden />
            Overview
          </TabsTrigger>
          <TabsTrigger value="list">
            <ListChecks aria-hidden />
            Automations
          </TabsTrigger>
          <TabsTrigger value="up">
            <CalendarClock aria-hidden />
            Upcoming
          </TabsTrigger>
          <TabsTrigger value="runs">
            <History aria-hidden />
            Execution log
          </TabsTrigger>
        </TabsList>
        <TabsContent value="dash">
          <OverviewTab />
        </TabsContent>
        <TabsContent value="list">
          <ListTab />
        </TabsContent>
        <TabsContent value="up">
          <UpcomingTab />
        </TabsContent>
        <TabsContent value="runs">
          <RunsTab />
        </TabsContent>
      </Tabs>
    </div>
  );
}

function OverviewTab() {
  const list = useModuleQuery('automation.list');
  const history = useModuleQuery('automation.history');
  const tasks = useUiStore((s) => s.tasks);
  const navigate = useUiStore((s) => s.navigate);
  const running = [...tasks.values()].filter((t) => t.module === 'automation' && t.status === 'running');
  const rules = Array.isArray(list.data) ? list.data : undefined;
  const runs = listOf(history.data?.runs) as AutomationRun[];
  const failed = countResult(runs, 'failed');
  return (
    <div className="flex flex-col gap-4">
      <div className="grid grid-cols-1 gap-4 md:grid-cols-4">
        <StatTile
          label="Automations"
          icon={Zap}
          value={rules ? rules.length : '—'}
          sub={rules ? `${rules.filter((r) => r.enabled === true).length} enabled` : undefined}
        />
        <StatTile label="Running now" value={running.length} sub="in this window" />
        <StatTile label="Completed (recent)" icon={CircleCheck} value={history.data ? countResult(runs, 'success') : '—'} />
        <StatTile
          label="Failed (recent)"
          icon={CircleX}
          value={history.data ? failed : '—'}
          tone={failed > 0 ? 'text-destructive' : undefined}
        />
      </div>
      <Approvals />
      {running.length > 0 && (
        <StatusPanel title="Running">{`${running.map((t) => t.title).join(', ')} — cancel from the Tasks panel.`}</StatusPanel>
      )}
      <SectionCard title="Alerts">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <p className="text-[13px] text-muted-foreground">
            Low storage, high temperature, battery, disk health, failed service, failed backup and restart-required alerts are configured as
            alert rules.
          </p>
          <Button variant="outline" size="sm" onClick={() => navigate('alerts')}>
            Configure alert thresholds & delivery →
          </Button>
        </div>
      </SectionCard>
    </div>
  );
}

function Approvals() {
  const pending = useModuleQuery('automation.pending', null, { live: true, refresh: 15 });
  const invalidate = useInvalidate();
  const rows = pending.data;
  if (!Array.isArray(rows) || rows.length === 0) return null;
  const answer = async (row: AutomationView, approve: boolean) => {
    try {
      await runQuery('automation.approve', { id: row.id, approve });
      if (approve) notify.success(`Approved “${row.name}”`, 'The run has started; follow it in Tasks.');
      else notify.info(`Rejected “${row.name}”`, 'It will run again at its next trigger.');
    } catch (e) {
      notify.error(e, 'Could not update approval');
    }
    void invalidate('automation.pending');
    void invalidate('automation.list');
  };
  return (
    <SectionCard title="Waiting for your approval" description="These automations are due and need your go-ahead">
      <DataTable<AutomationView>
        rows={rows}
        search={false}
        rowKey={(r) => r.id}
        columns={[
          { key: 'name', label: 'Automation' },
          { key: 'action_text', label: 'Will do' },
          { key: 'permissions', label: 'Permissions', className: 'text-xs' },
          { key: 'pending_since', label: 'Waiting since', render: (r) => formatDateTime(r.pending_since) },
        ]}
        actions={(r) => (
          <>
            <Button size="sm" onClick={() => void answer(r, true)}>
              <CircleCheck aria-hidden />
              Approve & run
            </Button>
            <Button size="sm" variant="outline" onClick={() => void answer(r, false)}>
              <CircleX aria-hidden />
              Reject
            </Button>
          </>
        )}
      />
    </SectionCard>
  );
}

function ListTab() {
  const list = useModuleQuery('automation.list', null, { live: true, refresh: 15 });
  const templates = useModuleQuery('automation.templates');
  const invalidate = useInvalidate();
  const [editing, setEditing] = React.useState<Draft | null>(null);
  const tpl = Array.isArray(templates.data) ? templates.data : [];

  const change = async (call: () => Promise<unknown>, success: string) => {
    try {
      await call();
      void invalidate('automation.list');
      notify.success(success);
    } catch (e) {
      notify.error(e, 'Automation update failed');
    }
  };

  const columns: Column<AutomationView>[] = [
    { key: 'name', label: 'Automation' },
    { key: 'trigger_text', label: 'Trigger' },
    { key: 'action_text', label: 'Action' },
    { key: 'permissions', label: 'Permissions', className: 'text-xs' },
    {
      key: 'next_run',
      label: 'Next run',
      render: (r) => {
        const n = nextRunText(r);
        return n.paused ? <Badge variant="secondary">paused</Badge> : n.text;
      },
    },
    { key: 'last_run', label: 'Last run', render: (r) => (r.last_run ? formatAgo(r.last_run) : 'never') },
    {
      key: 'last_result',
      label: 'Last result',
      render: (r) =>
        r.last_result ? (
          <span title={r.last_detail ?? undefined}>
            <StatusBadge s={r.last_result} />
          </span>
        ) : null,
    },
  ];

  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" onClick={() => setEditing(newAutomation())}>
          <Plus aria-hidden />
          New automation
        </Button>
        <Select
          aria-label="Templates"
          value=""
          onChange={(e) => {
            const t = tpl[Number(e.target.value)];
            if (e.target.value !== '' && t) setEditing(fromTemplate(t));
          }}
        >
          <option value="">From template…</option>
          {tpl.map((t, i) => (
            <option key={i} value={String(i)}>
              {t.name}
            </option>
          ))}
        </Select>
      </div>
      <QueryView<AutomationView[]> q={list} emptyText="No automations yet. Start from a template.">
        {(rows) => (
          <DataTable<AutomationView>
            rows={rows}
            columns={columns}
            rowKey={(r) => r.id}
            onRowClick={(r) => setEditing({ ...r })}
            actions={(r) => (
              <>
                <Button
                  size="sm"
                  variant="outline"
                  onClick={() => void change(() => runQuery('automation.run_now', { id: r.id }), `Started “${r.name}”`)}
                >
                  <Play aria-hidden />
                  Run now
                </Button>
                <Button
                  size="sm"
                  variant="outline"
                  onClick={() =>
                    void change(
                      () => runQuery('automation.toggle', { id: r.id, enabled: !r.enabled }),
                      r.enabled ? `Paused “${r.name}”` : `Resumed “${r.name}”`,
                    )
                  }
                >
                  {r.enabled ? <Pause aria-hidden /> : <Play aria-hidden />}
                  {r.enabled ? 'Pause' : 'Resume'}
                </Button>
                <Button
                  size="sm"
                  variant="ghost"
                  aria-label="Delete"
                  onClick={async () => {
                    const yes = await confirmDialog({
                      title: `Delete automation "${r.name}"?`,
                      confirmLabel: 'Delete',
                      destructive: true,
                    });
                    if (yes) await change(() => runQuery('automation.delete', { id: r.id }), `Deleted “${r.name}”`);
                  }}
                >
                  <Trash2 aria-hidden />
                </Button>
              </>
            )}
          />
        )}
      </QueryView>
      {editing && <Editor initial={editing} onClose={() => setEditing(null)} />}
    </div>
  );
}

function UpcomingTab() {
  const up = useModuleQuery('automation.upcoming', null, { live: true, refresh: 60 });
  return (
    <QueryView q={up} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <SectionCard title="Upcoming automations">
            <DataTable
              rows={d.automations as { id: string; name: string; at: string }[]}
              search={false}
              rowKey={(r) => r.id}
              emptyText="Nothing scheduled."
              columns={[
                { key: 'at', label: 'When', render: (r) => formatDateTime(r.at) },
                { key: 'name', label: 'Automation' },
              ]}
            />
          </SectionCard>
          <SectionCard title="System timers (systemd)">
            {d.system_timers !== null ? (
              <DataTable
                rows={d.system_timers}
                rowKey={(r) => `${textOf(r.unit)}${String(r.user)}`}
                columns={[
                  { key: 'unit', label: 'Timer' },
                  { key: 'activates', label: 'Runs' },
                  { key: 'next', label: 'Next', render: (r) => timerNextText(r.next) },
                ]}
              />
            ) : (
              <p className="text-[13px] text-muted-foreground">System timers could not be listed (see above).</p>
            )}
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}

function RunsTab() {
  const history = useModuleQuery('automation.history', null, { live: true, refresh: 15 });
  const [result, setResult] = React.useState('all');
  return (
    <QueryView q={history} empty={() => false}>
      {(d) => (
        <DataTable<AutomationRun>
          rows={filterRuns(d.runs as AutomationRun[], result)}
          rowKey={(_r, i) => String(i)}
          filters={
            <Select aria-label="Result filter" value={result} onChange={(e) => setResult(e.target.value)}>
              <option value="all">All</option>
              <option value="success">Completed</option>
              <option value="failed">Failed</option>
              <option value="cancelled">Cancelled</option>
            </Select>
          }
          columns={[
            { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
            { key: 'name', label: 'Automation' },
            { key: 'action', label: 'Action' },
            { key: 'result', label: 'Result', render: (r) => <StatusBadge s={r.result} /> },
            { key: 'attempt', label: 'Attempt' },
            { key: 'duration_ms', label: 'Duration', render: (r) => durationText(r.duration_ms) },
            { key: 'detail', label: 'Detail' },
          ]}
        />
      )}
    </QueryView>
  );
}
